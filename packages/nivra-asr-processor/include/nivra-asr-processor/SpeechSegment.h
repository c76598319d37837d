#pragma once
#include <vector>

namespace NIVRA::ASR {

// One stretch of speech cut out of a stream's audio for embedding: start and
// duration in seconds on the stream's timeline, and its 16000 Hz samples (empty
// when the stretch lay outside the buffered audio).
struct SpeechSegment {
    double start = 0.0;
    double duration = 0.0;
    std::vector<float> samples;
};

}  // namespace NIVRA::ASR
