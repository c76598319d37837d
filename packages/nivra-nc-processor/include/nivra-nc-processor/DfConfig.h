#pragma once
// The configuration of the deep-filtering engine, as its container's "fpConfig" file
// holds it (keys in the comments; a slash marks a key inside an object).
#include <cstdint>

namespace NIVRA::Audio::NoiseCancellation {

// The slowly moving level estimate that rescales each window before its features
// are computed ("dfPreprocessingParams" / "rescaledCoeffParams" / ...).
struct RescaledCoeffParams {
    // The level the network was trained at: windows are scaled towards it.
    float trainVolume = 1.0f;  // "trainVolume"
    // Zeros the estimate starts with, so that the first windows move it slowly.
    std::uint64_t initialBufferSize = 0;  // "initialBufferSize"
    // The most window energies the estimate averages over.
    std::uint64_t maxBufferSize = 1;  // "maxBufferSize"
    // Windows of a lower mean energy leave the estimate alone.
    float energyThreshold = 0.0f;  // "energyThreshold"
    // The running sum is recomputed exactly every this many pushes.
    std::uint64_t nCalculateSum = 1;  // "nCalculateSum"
};

struct DfPreprocessingParams : RescaledCoeffParams {
    // "dfPreprocessingParams" / "frameLength": required, but the engine replaces it
    // by its working frame length.
    std::uint64_t frameLength = 0;
    // Bins of the complex features, from bin 0 ("dfPreprocessingParams" / "ndDf").
    std::uint64_t ndDf = 0;
};

struct DfPostprocessingParams {
    // The working frame length (taken from the pre-processing "frameLength").
    std::uint64_t frameLength = 0;
    // The lowest bins that the deep filter runs over ("dfPostprocessingParams" / "numFreqs").
    std::uint64_t numFreqs = 0;
    // Spectra the deep filter spans, the current one included ("dfPostprocessingParams" / "dfOrder").
    std::uint64_t dfOrder = 1;
};

struct DfGeneralParams {
    std::uint64_t workingSampleRate = 0;     // Hz, "dfGeneralParams" / "workingSampleRate"
    std::uint64_t workingFrameDuration = 0;  // ms, "dfGeneralParams" / "workingFrameDuration"
    std::uint64_t step = 0;                  // samples per hop, "dfGeneralParams" / "step"
};

struct DfConfig {
    DfPreprocessingParams preprocessing;
    DfPostprocessingParams postprocessing;
    DfGeneralParams general;
};

}  // namespace NIVRA::Audio::NoiseCancellation
