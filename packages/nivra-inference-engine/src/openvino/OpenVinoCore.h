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

// Creates the core on the first call: its cache folder set to modelCacheFolder() by
// setModelCacheFolder, and one compilation thread for "GPU" when a GPU is present.
ov::Core& core();

// Sets "CACHE_DIR" of all devices to folder, made if missing. A folder that cannot be
// written is logged as a warning and left unset: the core then compiles without a
// cache.
void setModelCacheFolder(ov::Core& core, const std::filesystem::path& folder);

// NIVRA_TEST_APP_CACHE_PATH joined with "cache" when that variable is set, otherwise
// the parent of the packages' working directory joined with "cache".
std::filesystem::path modelCacheFolder();

}  // namespace NIVRA::INFER::OPENVINO
