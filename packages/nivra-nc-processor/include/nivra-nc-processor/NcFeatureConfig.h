#pragma once
// The feature section of a noise-cancellation model: how a window becomes the input
// of a network. The mask network's section sits at the root of the frame-processor
// configuration; the voice-activity and secondary-speech classifiers each have one.
#include <cstdint>
#include <vector>

namespace NIVRA::Audio::NoiseCancellation {

struct NcFeatureConfig {
    struct EnergyThresholdCut {
        float cutRefEn = 0.0f;
        bool enable = false;
    };

    struct RescaleRange {
        // The analysed bins are [filterRangeStart, filterRangeEnd).
        std::uint64_t filterRangeStart = 0;
        std::uint64_t filterRangeEnd = 0;
        // Length of a full mask: the bins of the whole spectrum.
        std::int32_t coefficientNumber = 0;
        // Lowest window energy that enters the level tracker.
        float en = 0.0f;
        // Target RMS of the level normalisation.
        float ampl = 0.0f;
        bool rescale = false;
    };

    struct NormalizationParams {
        std::vector<float> weight_MU;
        std::vector<float> weight_SD;
    };

    EnergyThresholdCut energyThresholdCut;
    RescaleRange rescaleRange;
    NormalizationParams normalizationParams;
    std::int32_t workingSampleRate = 0;
    // Window duration in ms.
    std::int32_t workingFrameDuration = 0;
    // Hop between windows, in samples.
    std::int32_t step = 0;
    std::int32_t compressRate = 0;
    // Added to the band powers before the logarithm.
    float lpsEps = 0.0f;
    // Windows of feature history stacked into one network input.
    std::int32_t frameCount = 0;
};

}  // namespace NIVRA::Audio::NoiseCancellation
