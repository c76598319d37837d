#pragma once
#include <cstdint>

namespace NIVRA::Audio {

// The frame formats of the two streams of a composite stream. The media layer puts
// the inbound side of a call in stream 0 and the outbound side in stream 1.
struct MultiStreamDescriptor {
    std::int32_t frameDurationMs0;
    std::int32_t frameDurationMs1;
    std::int32_t samplingRate0;
    std::int32_t samplingRate1;
};

}  // namespace NIVRA::Audio
