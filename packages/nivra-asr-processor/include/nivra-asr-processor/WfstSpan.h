#pragma once
// A run of stream words that the finite-state normaliser rewrote: the written
// form as one word over the run's frames, and the run [startIndex, endIndex) of
// the stream's word list it replaces.
#include <cstdint>
#include <string>

namespace NIVRA::ASR {

struct WfstSpan {
    std::string text;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    double confidence = 0.0;
    std::string hotword;
    bool boosted = false;
    std::uint64_t startIndex = 0;
    std::uint64_t endIndex = 0;
};

}  // namespace NIVRA::ASR
