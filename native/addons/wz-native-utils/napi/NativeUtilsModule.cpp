// The module's entry (its exports are made by NativeUtils::Init).
#include "NativeUtilsNapi.h"

// Exports napi_register_module_v1 and node_api_module_get_api_version_v1 (version 8).
namespace {
Napi::Object InitNativeUtils(Napi::Env env, Napi::Object exports) { return Nivra::NativeUtils::Init(env, exports); }
}  // namespace
NODE_API_MODULE(wz_native_utils, InitNativeUtils)
