#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-inference-engine/HardwareStatusCallback.h"

namespace NIVRA::ASR {

// The construction settings of one speech-recognition processor.
struct AsrConfig {
    std::wstring modelPath;
    // A container already in memory; null opens modelPath.
    const unsigned char* blob = nullptr;
    std::uint64_t blobSize = 0;
    bool enablePc = false;
    bool enableItn = false;
    bool enableRepetitionRemoval = false;
    bool enablePiiFiltering = false;
    bool enableVad = false;
    bool diarizeInbound = false;
    bool diarizeOutbound = false;
    // A non-empty list switches custom vocabulary on.
    std::vector<std::string> customVocabulary;
    bool enableAuxiliaryEmbeddings = false;
    bool enableBeautification = false;
    bool enableCustomNamesGrouping = false;
    bool enableSoundEvents = false;
    bool forceCpuInference = false;
    // Told, once per new acoustic network runtime, how it loaded on each device; may be
    // empty.
    INFER::HardwareStatusCallback hardwareStatusCallback;
};

}  // namespace NIVRA::ASR
