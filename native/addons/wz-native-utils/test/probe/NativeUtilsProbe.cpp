// Test-only module: bodies that throw, run through the module's guard, so a test
// sees what reaches JavaScript; and a copy of the whole module (its own facade)
// with a slow facade user off the JavaScript thread, as a permission request that
// is still running when Destroy comes.
#include "NativeUtilsNapi.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

Napi::Value ThrowStandard(const Napi::CallbackInfo&) { throw std::runtime_error("standard failure"); }
Napi::Value ThrowOther(const Napi::CallbackInfo&) { throw 42; }
Napi::Value ThrowJavaScript(const Napi::CallbackInfo& info) { throw Napi::TypeError::New(info.Env(), "type failure"); }

std::thread holder;

// Returns once a thread leases the facade. The thread lets it go when another
// facade has replaced it, or after a second without any (a Destroy that waits).
Napi::Value HoldFacade(const Napi::CallbackInfo& info) {
    std::promise<void> leased;
    std::future<void> held = leased.get_future();
    holder = std::thread([&leased] {
        using Clock = std::chrono::steady_clock;
        const Nivra::NativeUtils::ApiLease lease;
        leased.set_value();
        Clock::time_point emptySince{};
        while (true) {
            const auto current = Nivra::NativeUtils::CurrentApi();
            if (current && current.get() != lease.get()) {
                break;
            }
            if (!current) {
                if (emptySince == Clock::time_point{}) {
                    emptySince = Clock::now();
                } else if (Clock::now() - emptySince > std::chrono::seconds(1)) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    held.wait();
    return info.Env().Undefined();
}

Napi::Value JoinHolder(const Napi::CallbackInfo& info) {
    if (holder.joinable()) {
        holder.join();
    }
    return info.Env().Undefined();
}

Napi::Object InitProbe(Napi::Env env, Napi::Object exports) {
    using Nivra::NativeUtils::Guarded;
    Nivra::NativeUtils::Init(env, exports);
    exports.Set("throwStandard", Napi::Function::New(env, Guarded<ThrowStandard>));
    exports.Set("throwOther", Napi::Function::New(env, Guarded<ThrowOther>));
    exports.Set("throwJavaScript", Napi::Function::New(env, Guarded<ThrowJavaScript>));
    exports.Set("holdFacade", Napi::Function::New(env, HoldFacade));
    exports.Set("joinHolder", Napi::Function::New(env, JoinHolder));
    return exports;
}

}  // namespace
NODE_API_MODULE(wz_native_utils_probe, InitProbe)
