#pragma once
#include <cstdint>

namespace NIVRA::Audio::Utility {

// Receives the energy level of each input frame.
class ResultHandlerInputFrameEnergy {
public:
    struct value_type {
        // 0 to 100, or 0 when the frame was not measured.
        std::int32_t level;
    };

    virtual void operator()(value_type& result) = 0;
    virtual ~ResultHandlerInputFrameEnergy() = default;
};

}  // namespace NIVRA::Audio::Utility
