// The audio service as the assembly builds it, over the simulated machine with a
// bus interface of the test: its start and release, the device-list road with the
// virtual devices revisited on every update, and the answers when not initialised.
#include "AudioServiceFactory.h"

#include "BusInterface.h"
#include "Eventually.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::CountingDriver;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "default": true },
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "default": true }
  ],
  "virtualDevice": { "microphone": { "id": "mic-nivra", "state": "disabled" }, "speaker": { "id": "spk-nivra" } }
})json";

// The lists the device-list callback received, by type, latest last.
class Lists {
public:
    DeviceListChangeCallback Callback() {
        return [this](AudioDeviceType type, const std::vector<AudioDeviceInfo>& list) {
            std::lock_guard lock(mutex);
            received.emplace_back(type, list);
            changed.notify_all();
        };
    }
    // Waits for a list of the type for which `accept` holds.
    template <typename Accept>
    bool WaitFor(AudioDeviceType type, Accept accept) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& [t, list] : received) {
                if (t == type && accept(list)) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<AudioDeviceType, std::vector<AudioDeviceInfo>>> received;
};

const AudioDeviceInfo* Find(const std::vector<AudioDeviceInfo>& list, const std::string& id) {
    for (const auto& device : list) {
        if (device.id == id) {
            return &device;
        }
    }
    return nullptr;
}

class Service : public SimulatedMachine {
protected:
    void SetUp() override { LoadWorld(kWorld); }
    void TearDown() override {
        Nivra::AudioDM::Testing::RemoveBusInterface();
        SimulatedMachine::TearDown();
    }
    void AddBus() { Nivra::AudioDM::Testing::AddBusInterface(bus); }
    AudioDMErr Init() { return service->Init(config, nullptr, lists.Callback()); }
    // Monitoring registers on its worker after Init returns: the endpoint client
    // first, each endpoint's volume callback last.
    bool Monitoring() {
        return Nivra::Testing::Eventually([] {
            return sim::EndpointVolume(L"mic")->callbacks == 1 && sim::EndpointVolume(L"spk-nivra")->callbacks == 1;
        });
    }

    std::shared_ptr<CountingDriver> bus = std::make_shared<CountingDriver>(1);
    std::shared_ptr<AudioService> service = CreateAudioService();
    AudioDMConfig config{0, L"", 100, 100};
    Lists lists;
};

TEST_F(Service, WithoutTheBusInitFailsAndLeavesNothingRegistered) {
    LogCapture log;
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Init(), AudioDMErr::DeviceError);
    EXPECT_TRUE(log.Has("NivraDeviceConfigurator::Initialize: NivraBUS::Initialize failed.", spdlog::level::err));
    EXPECT_TRUE(log.Has("NivraDeviceConfigurator::Uninitialize. Failed to unload nivra mic", spdlog::level::warn));
    EXPECT_EQ(sim::EndpointVolume(L"mic")->callbacks, 0u);
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic"), 0u);
    EXPECT_EQ(service->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.5f), AudioDMErr::NotInitialized);
    std::ostringstream out;
    service->Print(out);
    EXPECT_EQ(out.str(), "AudioService is not initialized\n");
    service->Destroy();
    EXPECT_TRUE(log.Has("AudioService::Destroy: Not initialized.", spdlog::level::warn));
}

TEST_F(Service, RunsUntilDestroyAndHoldsTheBusOpenMeanwhile) {
    AddBus();
    ASSERT_EQ(Init(), AudioDMErr::NoError);
    EXPECT_EQ(bus->open, 1);
    EXPECT_EQ(Init(), AudioDMErr::InitializationFailed);
    ASSERT_TRUE(lists.WaitFor(AudioDeviceType::Speaker, [](const auto& list) { return Find(list, "spk"); }));
    EXPECT_EQ(service->SetVolumeMappingDevice(AudioDeviceType::Speaker, "mic"), AudioDMErr::DeviceError);
    EXPECT_EQ(service->SetVolumeMappingDevice(AudioDeviceType::Speaker, "spk"), AudioDMErr::NoError);
    float volume = -1.0f;
    EXPECT_EQ(service->GetDeviceVolume(AudioDeviceType::Speaker, "spk", volume), AudioDMErr::NoError);
    EXPECT_EQ(volume, 1.0f);
    std::ostringstream out;
    service->Print(out);
    EXPECT_EQ(out.str().rfind("--- AudioService ---\n", 0), 0u);
    EXPECT_NE(out.str().find("\n--- NivraDeviceConfigurator ---\nNothing to print at this moment\n"),
              std::string::npos);

    service->Destroy();
    EXPECT_EQ(bus->open, 0);
    EXPECT_EQ(sim::EndpointVolume(L"spk")->callbacks, 0u);
    EXPECT_EQ(service->SetDefaultDevice(AudioDeviceType::Speaker, "spk"), AudioDMErr::NotInitialized);
    service->DisableVolumeChangePrevention(AudioDeviceType::Speaker, "spk", 0.5f);
}

TEST_F(Service, AVirtualMicrophoneLoadedDisabledIsEnabledByTheNextListUpdate) {
    AddBus();
    ASSERT_EQ(Init(), AudioDMErr::NoError);
    ASSERT_TRUE(Monitoring());
    ASSERT_TRUE(lists.WaitFor(AudioDeviceType::Microphone, [](const auto& list) {
        const auto* nivra = Find(list, "mic-nivra");
        return nivra && nivra->isDisabled;
    }));
    // Loaded by the addon, it shows disabled: the next update enables it.
    ASSERT_EQ(service->SetupNivraDevice(AudioDeviceType::Microphone, true, nullptr, nullptr), AudioDMErr::NoError);
    ASSERT_TRUE(sim::SetEndpointState(L"mic", DEVICE_STATE_DISABLED));
    EXPECT_TRUE(lists.WaitFor(AudioDeviceType::Microphone, [](const auto& list) {
        const auto* nivra = Find(list, "mic-nivra");
        return nivra && !nivra->isDisabled;
    }));
    service->Destroy();
}

}  // namespace
