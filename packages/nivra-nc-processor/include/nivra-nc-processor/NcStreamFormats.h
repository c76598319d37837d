#pragma once
// The sample formats of the main-cleaner chain: the stream's input, the cleaner's
// working format and the output, with the two derived sizes the cleaner needs.
#include <cstdint>

namespace NIVRA::Audio::NoiseCancellation {

struct NcFrameFormat {
    std::uint64_t sampleRate = 0;
    // Samples of one frame at sampleRate.
    std::uint64_t frameSize = 0;
    std::uint64_t frameDurationMs = 0;
};

struct NcStreamFormats {
    NcFrameFormat input;
    // The cleaner's window: the configuration's rate and window duration.
    NcFrameFormat working;
    NcFrameFormat output;
    // Samples of one stream frame at the working rate.
    std::uint64_t workingSamplesPerStreamFrame = 0;
    // Zeros in front of the cleaner's output, at the working rate.
    std::uint64_t prefillSamples = 0;
};

}  // namespace NIVRA::Audio::NoiseCancellation
