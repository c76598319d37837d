#pragma once

namespace NIVRA::Audio::NoiseCancellation {

// Asked by the processor for the options of each frame.
class PerFrameConfigurationSupplier {
public:
    struct value_type {
        bool bypass;
        bool skipStats;
        bool backgroundSpeakerFix;
        bool publishStats;
        // Suppression strength from 0 (signal unchanged) to 100 (full mask).
        float level;
    };

    virtual value_type operator()() = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

}  // namespace NIVRA::Audio::NoiseCancellation
