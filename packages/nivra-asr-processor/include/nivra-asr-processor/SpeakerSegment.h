#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NIVRA::ASR {

// One speaker turn of a stream's final transcript: the words from startWordIndex to
// endWordIndex (inclusive) of the word list it travels with.
struct SpeakerSegment {
    std::string speaker;
    std::uint64_t startWordIndex = 0;
    std::uint64_t endWordIndex = 0;
    // L2-normalised mean embedding of the turn; empty when no window overlaps it.
    std::vector<float> embedding;
    // The same from the auxiliary model; empty when that model is off.
    std::vector<float> auxiliaryEmbedding;
};

}  // namespace NIVRA::ASR
