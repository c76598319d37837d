#pragma once
// A stand-in of the virtual bus driver's interface on the simulated machine for the
// tests: it counts the handles open on it and answers every I/O control at once
// with the error it is given.
#include <sim/DeviceInterfaces.h>

#include <atomic>
#include <memory>

namespace Nivra::AudioDM::Testing {

constexpr const char* kBusInterfaceClass = "{f34174d6-60d6-11eb-9c33-b8ca3aa9af73}";
constexpr const wchar_t* kBusInterfacePath = L"\\\\?\\ROOT#NivraVUSB#0000#{f34174d6-60d6-11eb-9c33-b8ca3aa9af73}";

class CountingDriver : public sim::InterfaceDriver {
public:
    explicit CountingDriver(std::uint32_t controlError = 0) : controlError(controlError) {}
    std::uint32_t Open(const std::wstring&, std::uint64_t& file) override {
        file = static_cast<std::uint64_t>(++opened);
        ++open;
        return 0;
    }
    void Close(std::uint64_t) override {
        --open;
        ++closed;
    }
    void Control(std::uint64_t, std::uint64_t, std::uint32_t, std::vector<std::uint8_t>, std::size_t,
                 Completion done) override {
        done(controlError, {});
    }
    void Cancel(std::uint64_t, std::uint64_t) override {}

    const std::uint32_t controlError;
    std::atomic<int> open{0};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
};

inline void AddBusInterface(std::shared_ptr<sim::InterfaceDriver> driver) {
    sim::AddDeviceInterface({kBusInterfaceClass, kBusInterfacePath, L"ROOT\\NivraVUSB\\0000"}, std::move(driver));
}

inline void RemoveBusInterface() { sim::RemoveDeviceInterface(kBusInterfacePath); }

}  // namespace Nivra::AudioDM::Testing
