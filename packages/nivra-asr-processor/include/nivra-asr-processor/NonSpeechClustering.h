#pragma once
// Clustering that keeps items of little or no speech out: only items that pass an
// energy test and a length test are clustered, and each held-out item takes the
// label of a neighbouring clustered item. Too many held-out items, or none left to
// cluster, fall back to clustering everything.
//
// Threading: holds only its settings; calls may run on any thread.
#include <cstdint>
#include <vector>

#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class NonSpeechClustering {
public:
    // A group whose apply flag is false throws VmsInvalidParameterException.
    explicit NonSpeechClustering(const NonSpeechClusteringCfg& cfg);

    // One label per row of embeddings (at least one row); properties must hold one
    // record per row, else VmsInvalidParameterException.
    std::vector<std::uint64_t> predict(const Containers::Matrix& embeddings,
                                       const std::vector<SpeechItemProperties>& properties,
                                       const SpectralClusterer& clusterer) const;

private:
    NonSpeechClusteringCfg cfg;
};

}  // namespace NIVRA::ASR
