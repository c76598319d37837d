// Test-only module: bodies that throw, run through the module's guard, so a test
// sees what reaches JavaScript.
#include "NativeUtilsNapi.h"

#include <stdexcept>

namespace {

Napi::Value ThrowStandard(const Napi::CallbackInfo&) { throw std::runtime_error("standard failure"); }
Napi::Value ThrowOther(const Napi::CallbackInfo&) { throw 42; }
Napi::Value ThrowJavaScript(const Napi::CallbackInfo& info) { throw Napi::TypeError::New(info.Env(), "type failure"); }

Napi::Object InitProbe(Napi::Env env, Napi::Object exports) {
    using Nivra::NativeUtils::Guarded;
    exports.Set("throwStandard", Napi::Function::New(env, Guarded<ThrowStandard>));
    exports.Set("throwOther", Napi::Function::New(env, Guarded<ThrowOther>));
    exports.Set("throwJavaScript", Napi::Function::New(env, Guarded<ThrowJavaScript>));
    return exports;
}

}  // namespace
NODE_API_MODULE(wz_native_utils_probe, InitProbe)
