// Test-only Node-API module: a stand-in of the virtual bus driver's interface on
// the simulated machine, which the device manager holds open while it runs, with
// the count of its open handles. Never shipped.
//
// Threads: the JavaScript thread.
#include <sim/DeviceInterfaces.h>

#include <napi.h>

#include <atomic>
#include <memory>

namespace {

constexpr const char* kBusClass = "{f34174d6-60d6-11eb-9c33-b8ca3aa9af73}";
constexpr const wchar_t* kBusPath = L"\\\\?\\ROOT#NivraVUSB#0000#{f34174d6-60d6-11eb-9c33-b8ca3aa9af73}";

// Counts open handles; the bus takes no requests of the device manager.
class BusDriver : public sim::InterfaceDriver {
public:
    std::uint32_t Open(const std::wstring&, std::uint64_t& file) override {
        file = 1;
        ++open;
        return 0;
    }
    void Close(std::uint64_t) override { --open; }
    void Control(std::uint64_t, std::uint64_t, std::uint32_t, std::vector<std::uint8_t>, std::size_t,
                 Completion done) override {
        done(1, {});  // ERROR_INVALID_FUNCTION
    }
    void Cancel(std::uint64_t, std::uint64_t) override {}
    std::atomic<int> open{0};
};

std::shared_ptr<BusDriver>& Driver() {
    static auto& driver = *new std::shared_ptr<BusDriver>(std::make_shared<BusDriver>());
    return driver;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("installBus", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    sim::AddDeviceInterface({kBusClass, kBusPath, L"ROOT\\NivraVUSB\\0000"}, Driver());
                    return info.Env().Undefined();
                }));
    exports.Set("removeBus", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    sim::RemoveDeviceInterface(kBusPath);
                    return info.Env().Undefined();
                }));
    exports.Set("busHandles", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                    return Napi::Number::New(info.Env(), Driver()->open.load());
                }));
    return exports;
}

}  // namespace

NODE_API_MODULE(wz_audio_dm_sim_probe, Init)
