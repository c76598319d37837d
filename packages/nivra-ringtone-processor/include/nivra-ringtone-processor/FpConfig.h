#pragma once
#include <cstdint>
#include <vector>

namespace NIVRA::Audio::RingtoneDetection {

// The window classifier's settings, as the model container's "fpConfig" file holds
// them. Sample values and levels are in the 16-bit scale.
struct FpConfig {
    // A frame whose peak is above the threshold scores 0 without running the network,
    // when skip is set.
    float threshold;
    bool skip;
    // Read from the container for the classifier's other users; they do not change
    // the score.
    float cutRefEn;
    bool enable;
    // The analysed spectrum bins, [filterRangeStart, filterRangeEnd).
    std::uint64_t filterRangeStart;
    std::uint64_t filterRangeEnd;
    // Read from the container; the classifier does not use it.
    std::int32_t coefficientNumber;
    // Energies below en do not enter the level history.
    float en;
    // The RMS to which windows are normalised when rescale is set.
    float ampl;
    bool rescale;
    // Feature means and deviations, per band or per stacked value.
    std::vector<float> weight_MU;
    std::vector<float> weight_SD;
    std::int32_t workingSampleRate;
    // Fixes the window length at the working rate.
    std::int32_t workingFrameDuration;
    // Hop between windows, in samples.
    std::int32_t step;
    // Band grouping of the spectrum, 0 for one band per bin.
    std::int32_t compressRate;
    // Added before the logarithm so that silent bands stay finite.
    float lpsEps;
    // Windows stacked into one network input.
    std::int32_t frameCount;
    // 3 selects the Vorbis analysis window, anything else the Hann window.
    std::int32_t windowFuncName = 0;
};

}  // namespace NIVRA::Audio::RingtoneDetection
