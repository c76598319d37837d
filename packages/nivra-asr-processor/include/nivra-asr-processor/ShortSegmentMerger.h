#pragma once
// Turns window labels into speaker turns, giving a short speech item whose two
// neighbours agree on another speaker to that speaker when its embedding says so:
// spectral clustering labels every window on its own, so a single window inside
// one speaker's long turn is sometimes given another speaker.
//
// Threading: holds only its settings; calls may run on any thread.
#include <cstdint>
#include <vector>

#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/TimeIntervals.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// Row k is the mean of the embedding windows that cover item k (windows and items
// in time order); with excludeCorners, an item covered by five windows or more
// leaves out the first and the last of them. Items out of time order throw
// VmsInvalidParameterException "Speech items are not increasing".
Containers::Matrix computeEmbeddingsForSpeechItems(const Containers::Matrix& embeddings,
                                                   const std::vector<TimeInterval>& times,
                                                   const std::vector<SpeakerTurn>& items, bool excludeCorners);

// The cosine similarity of each row with the next: rows - 1 values.
std::vector<float> adjacentSimilarities(const Containers::Matrix& embeddings);

class ShortSegmentMerger {
public:
    // A group whose apply flag is false throws VmsInvalidParameterException.
    explicit ShortSegmentMerger(const ShortSegmentMergerCfg& cfg);

    // One turn per run of windows of one speaker, named "speaker_<label>"; with
    // fewer than minNumberOfSpeechItems items (or a single one) the items come
    // back unmerged with their bare decimal labels.
    std::vector<SpeakerTurn> predict(const Containers::Matrix& embeddings, const std::vector<TimeInterval>& times,
                                     const std::vector<std::uint64_t>& labels,
                                     const SpectralClusterer& clusterer) const;

private:
    ShortSegmentMergerCfg cfg;
};

}  // namespace NIVRA::ASR
