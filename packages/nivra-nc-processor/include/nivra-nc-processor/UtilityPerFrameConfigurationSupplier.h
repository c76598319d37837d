#pragma once

namespace NIVRA::Audio::Utility {

class PerFrameConfigurationSupplier {
public:
    struct value_type {
        // Whether the frame's energy is measured; an unmeasured frame reports 0.
        bool measureEnergy;
    };

    virtual value_type operator()() = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

}  // namespace NIVRA::Audio::Utility
