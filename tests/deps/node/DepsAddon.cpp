#include <napi.h>

namespace {

// add(a, b): the sum of two numbers; anything else is a TypeError raised as a
// C++ exception, the way the addons report bad arguments.
Napi::Value Add(const Napi::CallbackInfo& info) {
    if (info.Length() != 2 || !info[0].IsNumber() || !info[1].IsNumber()) {
        throw Napi::TypeError::New(info.Env(), "add expects two numbers");
    }
    return Napi::Number::New(info.Env(),
                             info[0].As<Napi::Number>().DoubleValue() + info[1].As<Napi::Number>().DoubleValue());
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("add", Napi::Function::New(env, Add, "add"));
    return exports;
}

}  // namespace

NODE_API_MODULE(deps_addon, Init)
