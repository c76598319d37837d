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
#include <thread>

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

// Windows delivers notifications on several threads at once and out of order: the
// whole service under a storm of device, default, volume and session notifications
// from four notification threads, while JavaScript calls in, ends with the lists
// and calls of the final state (and under the thread sanitizer without a race).
TEST_F(Service, NotificationsFromSeveralThreadsAtOnceEndInTheFinalState) {
    sim::ResetWorld();
    LoadWorld(R"json({
      "endpoints": [
        { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "default": true, "sessions": [
          { "instanceId": "talk-mic", "pid": 1000, "state": "inactive" },
          { "instanceId": "meet-mic", "pid": 2000, "state": "inactive" } ] },
        { "id": "mic-2", "name": "Headset Microphone", "flow": "capture" },
        { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "default": true, "sessions": [
          { "instanceId": "talk-spk", "pid": 1000, "state": "inactive" } ] },
        { "id": "spk-2", "name": "Headphones", "flow": "render" }
      ],
      "processes": [
        { "pid": 1000, "image": "C:\\Apps\\Talk.exe" },
        { "pid": 2000, "image": "C:\\Apps\\Meet.exe" }
      ],
      "virtualDevice": { "microphone": { "id": "mic-nivra" }, "speaker": { "id": "spk-nivra" } }
    })json");
    sim::SetNotificationThreads(4);
    AddBus();
    config.startStreamEventsDelayThreshold = 0;
    config.endStreamEventsDelayThreshold = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ClientAppInfo> micClients;
    const auto withoutCom = sim::CallsWithoutCom();
    ASSERT_EQ(service->Init(config,
                            [&](AudioDeviceType type, const std::vector<ClientAppInfo>& clients) {
                                if (type == AudioDeviceType::Microphone) {
                                    std::lock_guard lock(mutex);
                                    micClients = clients;
                                    changed.notify_all();
                                }
                            },
                            lists.Callback()),
              AudioDMErr::NoError);
    ASSERT_TRUE(Monitoring());

    constexpr int kRounds = 60;
    std::thread sessions([] {
        for (int i = 0; i < kRounds; ++i) {
            const auto state = i % 2 == 0 ? AudioSessionStateActive : AudioSessionStateInactive;
            sim::SetSessionState(L"mic", L"talk-mic", state);
            sim::SetSessionState(L"mic", L"meet-mic", state);
            sim::SetSessionState(L"spk", L"talk-spk", state);
        }
    });
    std::thread devices([] {
        for (int i = 0; i < kRounds; ++i) {
            sim::SetEndpointVolume(L"spk", static_cast<float>(i % 10) / 10.0f, i % 3 == 0);
            sim::SetEndpointVolume(L"mic-nivra", static_cast<float>(i % 7) / 10.0f, false);
            sim::SetDefaultEndpoint(eCapture, i % 2 == 0 ? L"mic-2" : L"mic");
            sim::SetEndpointState(L"spk-2", i % 2 == 0 ? DEVICE_STATE_DISABLED : DEVICE_STATE_ACTIVE);
        }
    });
    // JavaScript meanwhile, with a virtual device whose driver answers late.
    sim::SetVirtualDeviceControlLatency(std::chrono::milliseconds(2));
    for (int i = 0; i < kRounds / 4; ++i) {
        EXPECT_EQ(service->SetupNivraDevice(AudioDeviceType::Microphone, i % 2 == 0, nullptr, nullptr),
                  AudioDMErr::NoError);
        service->SetVolumeMappingDevice(AudioDeviceType::Microphone, i % 2 == 0 ? "mic" : "mic-2");
        service->SetVolumeMappingMode(AudioDeviceType::Microphone, 1);
        service->PreventVolumeExternalChange(AudioDeviceType::Microphone, "mic", 0.5f);
        service->SetDeviceVolume(AudioDeviceType::Speaker, "spk-nivra", 0.25f);
        float volume = 0.0f;
        service->GetDeviceVolume(AudioDeviceType::Speaker, "spk", volume);
    }
    sessions.join();
    devices.join();

    // The final state: Meet alone in a call on the microphone, the second microphone
    // the default and muted, the second speaker gone.
    ASSERT_TRUE(sim::SetSessionState(L"mic", L"talk-mic", AudioSessionStateInactive));
    ASSERT_TRUE(sim::SetSessionState(L"mic", L"meet-mic", AudioSessionStateActive));
    ASSERT_TRUE(sim::SetDefaultEndpoint(eCapture, L"mic-2"));
    ASSERT_TRUE(sim::SetEndpointVolume(L"mic-2", 0.5f, true));
    ASSERT_TRUE(sim::RemoveEndpoint(L"spk-2"));
    sim::WaitForNotifications();
    EXPECT_TRUE(lists.WaitFor(AudioDeviceType::Microphone, [](const auto& list) {
        const auto* second = Find(list, "mic-2");
        const auto* first = Find(list, "mic");
        // The last load of the virtual microphone stands.
        return second && second->isDefault && second->isMuted && first && !first->isDefault &&
               Find(list, "mic-nivra");
    }));
    EXPECT_TRUE(lists.WaitFor(AudioDeviceType::Speaker, [](const auto& list) {
        return Find(list, "spk") && !Find(list, "spk-2");
    }));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return micClients.size() == 1 && micClients[0].appId == "Meet";
        }));
    }
    service->Destroy();
    EXPECT_EQ(bus->open, 0);
    EXPECT_EQ(sim::EndpointVolume(L"mic")->callbacks, 0u);
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic"), 0u);
    // Every simulated call of the service ran on a thread with COM initialised.
    EXPECT_EQ(sim::CallsWithoutCom(), withoutCom);
}

}  // namespace
