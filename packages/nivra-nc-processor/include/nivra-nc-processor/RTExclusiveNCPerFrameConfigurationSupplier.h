#pragma once

namespace NIVRA::Audio::RTExclusiveNC {

// The per-frame options of noise cancellation except the bypass, which the
// ringtone score decides.
class PerFrameConfigurationSupplier {
public:
    struct value_type {
        bool skipStats;
        bool backgroundSpeakerFix;
        bool publishStats;
        float level;
    };

    virtual value_type operator()() = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

}  // namespace NIVRA::Audio::RTExclusiveNC
