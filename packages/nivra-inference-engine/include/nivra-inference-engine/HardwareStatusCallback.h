#pragma once
// How a new runtime reports, per kind of device, whether the model compiled and ran
// there. Only the OpenVINO back end reports, once, from the constructor of a new
// runtime; a runtime taken from the cache does not report again.
//
// Threading: called on the thread that calls InferenceEngine::loadNetwork.
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace NIVRA::INFER {

enum class Hardware : std::int32_t {
    CPU = 0,
    GPU = 1,
    NPU = 2,
};

enum class HardwareStatusCode : std::int32_t {
    // Compiled and test-run on this device; the runtime uses it.
    OK = 0,
    // Compiled, but the test inference threw.
    INFERENCE_FAILED = 3,
    // Not every operation is supported, or compiling threw.
    COMPILATION_FAILED = 4,
};

// May be empty.
using HardwareStatusCallback = std::function<void(const std::unordered_map<Hardware, HardwareStatusCode>&)>;

}  // namespace NIVRA::INFER
