#pragma once
// The speaker embeddings of one chunk of a stream, one row per speech item, as
// the frame diarizer hands them to the stream's state. Plain values.
#include <cstdint>
#include <utility>
#include <vector>

#include "nivra-asr-processor/FloatTensor.h"

namespace NIVRA::ASR {

// One speech item: its length in 16000 Hz samples and the mean of its squared samples.
struct SpeechItemProperties {
    std::uint64_t sampleCount = 0;
    float energy = 0.0f;
};

// embeddings has dimensions {rows, embedding size} (both members empty when there
// is no row); timestamps holds each row's (start, end) in seconds on the stream's
// timeline, properties each row's speech item.
struct FrameEmbeddings {
    FloatTensor embeddings;
    std::vector<std::pair<double, double>> timestamps;
    std::vector<SpeechItemProperties> properties;
};

}  // namespace NIVRA::ASR
