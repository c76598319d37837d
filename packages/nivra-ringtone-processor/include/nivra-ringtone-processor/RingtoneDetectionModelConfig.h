#pragma once
#include <cstddef>
#include <string>

namespace NIVRA::Audio::RingtoneDetection {

// The ringtone model: a non-null blob selects the container in memory, otherwise
// the container file is read.
struct ModelConfig {
    std::wstring modelPath;
    const unsigned char* modelBlob;
    std::size_t modelBlobSize;
};

}  // namespace NIVRA::Audio::RingtoneDetection
