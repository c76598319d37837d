#include "nivra-inference-engine/InferEngineType.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

InferEngineType parseInferEngineType(const std::string& text) {
    if (text == "NATIVE") {
        return InferEngineType::NATIVE;
    }
    if (text == "OPEN_VINO") {
        return InferEngineType::OPEN_VINO;
    }
    if (text == "ONNX") {
        return InferEngineType::ONNX;
    }
    if (text == "CORE_ML") {
        return InferEngineType::CORE_ML;
    }
    throw COMMON::VmsInvalidParameterException("Unknown engine type: " + text);
}

}  // namespace NIVRA::INFER
