#pragma once
// The frame-processor configuration of the main cleaner, as its model container
// gives it. The root feature section (band range, rescaling, normalisation, rate,
// window, hop, compression, history) is spread over the record as the file lists it.
#include <cstdint>

#include "nivra-nc-processor/NcFeatureConfig.h"

namespace NIVRA::Audio::NoiseCancellation {

struct NcFpConfig {
    struct VolumeUp {
        float perc = 0.0f;
        bool apply = false;
    };

    struct SkipFrame {
        // Peak, in the 16-bit scale, above which a frame bypasses the mask network.
        float threshold = 0.0f;
        bool skip = false;
    };

    struct BackgroundSpeakerFix {
        float cutStartDB = 0.0f;
        float cutEndDB = 0.0f;
        // Windows of level history; truncated to an integer.
        float runFrameCount = 0.0f;
        std::int32_t runMinLen = 0;
        float utteranceLen = 0.0f;
        bool varWindMode = false;
    };

    struct ClipFix {
        bool apply = false;
        float point = 0.0f;
    };

    struct Pnc {
        float freezeLowEnThr = 0.0f;
        float freezeHighEnThr = 0.0f;
        // Read for completeness; nothing uses it.
        float halfLifeInSec = 0.0f;
    };

    VolumeUp volumeUp;
    SkipFrame skipFrame;
    NcFeatureConfig::EnergyThresholdCut energyThresholdCut;
    NcFeatureConfig::RescaleRange rescaleRange;
    NcFeatureConfig::NormalizationParams normalizationParams;
    BackgroundSpeakerFix backgroundSpeakerFix;
    ClipFix clipFix;
    Pnc pnc;

    // The secondary-speech classifier; its section is read only when it is enabled.
    NcFeatureConfig csdConfig;
    // Exponent of the removed part of the mask that the classifier scores.
    float rmPower = 2.0f;
    bool csdEnabled = false;

    // The voice-activity classifier; its section is read only when it is enabled.
    NcFeatureConfig vadConfig;
    bool vadEnabled = false;

    std::int32_t workingSampleRate = 0;
    std::int32_t workingFrameDuration = 0;
    std::int32_t step = 0;
    std::int32_t compressRate = 0;
    float lpsEps = 0.0f;
    std::int32_t frameCount = 0;

    bool smoothRmModify = false;
    bool highFreqSmooth = false;
    // Weight of the new mask against the previous window's; 1 turns smoothing off.
    float smoothCoef = 1.0f;
    bool enableRmThreshold = false;
    float rmThreshold = 0.0f;
};

}  // namespace NIVRA::Audio::NoiseCancellation
