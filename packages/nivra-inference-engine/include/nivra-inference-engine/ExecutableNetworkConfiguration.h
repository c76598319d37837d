#pragma once
// What a caller asks of the inference engine: which back end, which device, and the
// model's bytes as the container holds them. Filled by the processors' configuration
// readers from one inference configuration of the container; read, never changed,
// by InferenceEngine::loadNetwork.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nivra-inference-engine/InferEngineDeviceType.h"
#include "nivra-inference-engine/InferEngineType.h"

namespace NIVRA::INFER {

struct ExecutableNetworkConfiguration {
    InferEngineType engineType = InferEngineType::NATIVE;
    // The model's file uid in the container: with the device and the model's bytes,
    // the key under which loaded runtimes are shared.
    std::string name;
    // The model's IR description (XML text); read by the OpenVINO back end only.
    std::shared_ptr<std::vector<unsigned char>> modelXml;
    // ONNX model bytes, a native weight blob, or the IR weights.
    std::shared_ptr<std::vector<unsigned char>> modelBlob;
    InferEngineDeviceType deviceToRun = InferEngineDeviceType::CPU;
    // Intra-operation threads of the ONNX Runtime back end; below 1 means 1.
    std::int32_t threadCount = 0;
};

}  // namespace NIVRA::INFER
