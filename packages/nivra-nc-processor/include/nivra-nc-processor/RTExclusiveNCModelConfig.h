#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace NIVRA::Audio::RTExclusiveNC {

// The two models of the ringtone-exclusive noise canceller; a model given by path
// has a null blob and size 0.
struct ModelConfig {
    std::int32_t sampleRate;
    // Ringtone scores strictly above it bypass noise cancellation for the frame.
    float rdThreshold;
    std::wstring rdModelPath;
    std::wstring ncModelPath;
    const unsigned char* rdModelBlob;
    std::size_t rdModelBlobSize;
    const unsigned char* ncModelBlob;
    std::size_t ncModelBlobSize;
};

}  // namespace NIVRA::Audio::RTExclusiveNC
