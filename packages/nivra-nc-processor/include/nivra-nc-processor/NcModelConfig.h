#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace NIVRA::Audio::NoiseCancellation {

// The model of a noise-cancellation processor: the container in memory when both
// the blob and its size are set, otherwise the container file. The blob is not
// owned and is read during construction only.
struct NcModelConfig {
    // The rate of the processor's output on the main-cleaner path.
    std::int32_t sampleRate;
    std::wstring modelPath;
    const unsigned char* modelBlob;
    std::size_t modelBlobSize;
};

}  // namespace NIVRA::Audio::NoiseCancellation
