#pragma once
// The one OpenVINO core of the process, shared by every runtime.
//
// Threading: made exactly once, under std::call_once, by the first OpenVINO load, even
// when several threads load at the same time; afterwards only used through the
// core's own thread-safe calls.
#include <filesystem>
#include <openvino/openvino.hpp>
#include <string>

namespace NIVRA::INFER::OPENVINO {

inline const std::string kCpuDevice = "CPU";
inline const std::string kGpuDevice = "GPU";
inline const std::string kNpuDevice = "NPU";

// Creates the core on the first call: "CACHE_DIR" for all devices set to
// modelCacheFolder(), and one compilation thread for "GPU" when a GPU is present.
ov::Core& core();

// NIVRA_TEST_APP_CACHE_PATH joined with "cache" when that variable is set, otherwise
// the parent of the packages' working directory joined with "cache".
std::filesystem::path modelCacheFolder();

}  // namespace NIVRA::INFER::OPENVINO
