#include "nivra-inference-engine/InferEngineDeviceType.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

InferEngineDeviceType parseInferEngineDeviceType(const std::string& text) {
    if (text == "CPU") {
        return InferEngineDeviceType::CPU;
    }
    if (text == "GPU_CPU") {
        return InferEngineDeviceType::GPU_CPU;
    }
    if (text == "ALL") {
        return InferEngineDeviceType::ALL;
    }
    throw COMMON::VmsInvalidParameterException("Unknown infer device: " + text);
}

}  // namespace NIVRA::INFER
