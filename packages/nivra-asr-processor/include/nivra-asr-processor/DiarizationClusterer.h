#pragma once
// The end of a diarized stream: the stream's speaker embeddings, one row per
// speech item, become speaker turns named "speaker_0", "speaker_1", ... in order of
// first appearance. A fixed pipeline chosen once by configuration: clustering
// (non-speech clustering or plain spectral clustering), an optional duration-based
// clean-up of the labels, turns (the short segment merger or plain labelling), and
// the final renaming.
//
// Threading: read-only after construction; predict may run on any thread, and
// for both streams of the processor one after the other.
#include <memory>
#include <vector>

#include "nivra-asr-processor/DurationBasedFilter.h"
#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/NonSpeechClustering.h"
#include "nivra-asr-processor/ShortSegmentMerger.h"
#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/TimeIntervals.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class DiarizationClusterer {
public:
    // Each optional stage exists exactly when its group's apply flag is set.
    explicit DiarizationClusterer(const SpectralClustererCfg& cfg);

    // embeddings, timestamps ((start, end) in seconds) and properties hold one entry
    // per speech item, in time order; no element gives no turns. Embeddings with a
    // NaN or infinite value are refused (refuseNonFiniteRows) before any stage. The
    // stages' exceptions reach the caller unchanged.
    std::vector<SpeakerTurn> predict(const Containers::Matrix& embeddings, const std::vector<TimeInterval>& timestamps,
                                     const std::vector<SpeechItemProperties>& properties) const;

private:
    SpectralClusterer spectralClusterer;
    std::unique_ptr<DurationBasedFilter> durationBasedFilter;
    std::unique_ptr<ShortSegmentMerger> shortSegmentMerger;
    std::unique_ptr<NonSpeechClustering> nonSpeechClustering;
};

}  // namespace NIVRA::ASR
