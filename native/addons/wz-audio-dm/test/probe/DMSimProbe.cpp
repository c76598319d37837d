// Test-only Node-API module: a stand-in of the virtual bus driver's interface on
// the simulated machine, which the device manager holds open while it runs, with
// the count of its open handles. Never shipped.
//
// Threads: the JavaScript thread.
#include "BusInterface.h"

#include <napi.h>

#include <memory>

namespace {

using Nivra::AudioDM::Testing::CountingDriver;

// The bus takes no requests of the device manager: ERROR_INVALID_FUNCTION.
std::shared_ptr<CountingDriver>& Driver() {
    static auto& driver = *new std::shared_ptr<CountingDriver>(std::make_shared<CountingDriver>(1));
    return driver;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("installBus", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    Nivra::AudioDM::Testing::AddBusInterface(Driver());
                    return info.Env().Undefined();
                }));
    exports.Set("removeBus", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    Nivra::AudioDM::Testing::RemoveBusInterface();
                    return info.Env().Undefined();
                }));
    exports.Set("busHandles", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    return Napi::Number::New(info.Env(), Driver()->open.load());
                }));
    return exports;
}

}  // namespace

NODE_API_MODULE(wz_audio_dm_sim_probe, Init)
