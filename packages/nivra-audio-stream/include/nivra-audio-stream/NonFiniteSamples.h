#pragma once
// Samples that are not numbers or infinite (from a device, a file or a caller): one of
// them reaching a recurrent network poisons its state for the rest of the stream, so
// streams replace them by 0 before any processor sees them.
//
// Threading: the functions touch only the samples they are given; they allocate
// nothing.
#include <cmath>
#include <cstddef>
#include <vector>

#include "nivra-audio-stream/CompositeFrame.h"

namespace NIVRA::Audio {

// Replaces every NaN and infinite sample by 0; returns how many it replaced.
inline std::size_t replaceNonFiniteSamples(float* samples, std::size_t count) noexcept {
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

inline std::size_t replaceNonFiniteSamples(std::vector<float>& frame) noexcept {
    return replaceNonFiniteSamples(frame.data(), frame.size());
}

inline std::size_t replaceNonFiniteSamples(CompositeFrame<float>& frame) noexcept {
    return replaceNonFiniteSamples(frame.stream0) + replaceNonFiniteSamples(frame.stream1);
}

}  // namespace NIVRA::Audio
