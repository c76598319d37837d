#pragma once
// Where a network should run, as the container's inference configurations name it in
// their "deviceToRun" strings. The native and ONNX Runtime back ends run on the
// processor whatever it says; for them it only takes part in the runtime cache key.
#include <cstdint>
#include <string>

namespace NIVRA::INFER {

enum class InferEngineDeviceType : std::int32_t {
    CPU = 0,
    // A suitable GPU when one is found, otherwise the processor.
    GPU_CPU = 1,
    // Every device, an NPU included.
    ALL = 2,
};

// Exact, case-sensitive; any other text throws VmsInvalidParameterException
// "Unknown infer device: " + text.
InferEngineDeviceType parseInferEngineDeviceType(const std::string& text);

}  // namespace NIVRA::INFER
