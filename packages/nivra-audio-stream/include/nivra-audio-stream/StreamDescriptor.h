#pragma once
#include <cstdint>

namespace NIVRA::Audio {

// The frame format of a single stream; one frame holds
// frameDurationMs * samplingRate / 1000 samples.
struct StreamDescriptor {
    std::int32_t frameDurationMs;
    std::int32_t samplingRate;
};

}  // namespace NIVRA::Audio
