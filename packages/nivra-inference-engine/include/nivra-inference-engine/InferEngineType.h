#pragma once
// The back end that runs a network, as the container's inference configurations name
// it in their "engType" strings.
#include <cstdint>
#include <string>

namespace NIVRA::INFER {

enum class InferEngineType : std::int32_t {
    NATIVE = 0,
    OPEN_VINO = 1,
    ONNX = 2,
    // Parsed so that configurations naming it read, but no back end runs it.
    CORE_ML = 3,
};

// Exact, case-sensitive; any other text throws VmsInvalidParameterException
// "Unknown engine type: " + text.
InferEngineType parseInferEngineType(const std::string& text);

}  // namespace NIVRA::INFER
