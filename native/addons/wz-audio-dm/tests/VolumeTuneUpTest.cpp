// The volume tune-up over the simulated machine: locks set back after changes by
// others, mapping between the working and the virtual endpoint, the refusal of a
// lock that could never act, and the volume handler's queue and mute reports.
#include "DeviceSettingsAdjuster.h"
#include "DeviceTuneUpController.h"
#include "win/AudioEndpointVolumeCallbackHandler.h"
#include "win/MMApiHelper.h"

#include "Eventually.h"
#include "Gate.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::Eventually;
using Nivra::Testing::Gate;
using Nivra::Testing::LogCapture;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "volume": 0.3 },
    { "id": "mic-other", "name": "Headset Microphone", "flow": "capture", "volume": 0.6 },
    { "id": "mic-nivra", "name": "Microphone (Nivra Audio)", "flow": "capture", "volume": 0.3 },
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "volume": 0.4 },
    { "id": "spk-nivra", "name": "Speakers (Nivra Audio)", "flow": "render", "volume": 0.4 }
  ]
})json";

float VolumeOf(const wchar_t* id) { return sim::EndpointVolume(id)->level; }

// Changes the endpoint as another application would, and waits until every
// notification of it has been delivered.
void ChangeFromOutside(const wchar_t* id, float level) {
    ASSERT_TRUE(sim::SetEndpointVolume(id, level, false));
    sim::WaitForNotifications();
}

class VolumeTuneUp : public SimulatedMachine {
protected:
    void SetUp() override { LoadWorld(kWorld); }

    DeviceInfo Working(const std::string& id) {
        DeviceInfo device;
        device.id = id;
        return device;
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(VolumeTuneUp, ALockedWorkingEndpointIsSetBackAfterAnOutsideChange) {
    auto controller = DeviceTuneUpController::Create(helper, AudioDeviceType::Speaker);
    controller->SetWorkingDevice(Working("spk"));
    ASSERT_TRUE(controller->PreventVolumeExternalChange("spk", 0.4f));

    ChangeFromOutside(L"spk", 0.7f);
    EXPECT_TRUE(controller->DeviceVolumeChanged("spk", 0.7f, false));
    EXPECT_FLOAT_EQ(VolumeOf(L"spk"), 0.4f);

    // The addon's own change moves the lock and sets nothing.
    EXPECT_TRUE(controller->DeviceVolumeChanged("spk", 0.5555f, true));
    EXPECT_FLOAT_EQ(VolumeOf(L"spk"), 0.4f);
    ChangeFromOutside(L"spk", 0.9f);
    controller->DeviceVolumeChanged("spk", 0.9f, false);
    EXPECT_FLOAT_EQ(VolumeOf(L"spk"), 0.556f);

    // Unlocked: set to the given volume, and outside changes stay.
    controller->DisableVolumeChangePrevention("spk", 0.25f);
    EXPECT_FLOAT_EQ(VolumeOf(L"spk"), 0.25f);
    ChangeFromOutside(L"spk", 0.8f);
    controller->DeviceVolumeChanged("spk", 0.8f, false);
    EXPECT_FLOAT_EQ(VolumeOf(L"spk"), 0.8f);
}

TEST_F(VolumeTuneUp, ALockThatCouldNeverActIsRefused) {
    LogCapture log;
    auto adjuster = DeviceSettingsAdjuster::Create(helper);
    ASSERT_EQ(adjuster->Initialize(), AudioDMErr::NoError);
    // No working endpoint yet: nothing of the type is looked at.
    EXPECT_EQ(adjuster->PreventVolumeExternalChange(AudioDeviceType::Microphone, "mic", 0.5f),
              AudioDMErr::DeviceError);
    ASSERT_EQ(adjuster->SetWorkingDevice(AudioDeviceType::Microphone, Working("mic")), AudioDMErr::NoError);
    // An endpoint outside the pair is refused and keeps its volume.
    EXPECT_EQ(adjuster->PreventVolumeExternalChange(AudioDeviceType::Microphone, "mic-other", 0.5f),
              AudioDMErr::DeviceError);
    EXPECT_FLOAT_EQ(VolumeOf(L"mic-other"), 0.6f);
    EXPECT_TRUE(log.Has("DeviceTuneUpController::PreventVolumeExternalChange: Device is neither the working nor the "
                        "nivra device, the lock would never act. DeviceId: mic-other, type: 0",
                        spdlog::level::err));
    // Both of the pair can be locked.
    EXPECT_EQ(adjuster->PreventVolumeExternalChange(AudioDeviceType::Microphone, "mic", 0.5f), AudioDMErr::NoError);
    EXPECT_EQ(adjuster->PreventVolumeExternalChange(AudioDeviceType::Microphone, "mic-nivra", 0.5f),
              AudioDMErr::NoError);
    // A volume Windows refuses records no lock.
    EXPECT_EQ(adjuster->PreventVolumeExternalChange(AudioDeviceType::Speaker, "spk", 0.5f), AudioDMErr::DeviceError);
}

// When the working endpoint moves, a lock on the one it left can no longer act: it
// is dropped with a warning, and does not come back with that endpoint.
TEST_F(VolumeTuneUp, ALockIsDroppedWhenItsEndpointLeavesThePair) {
    auto controller = DeviceTuneUpController::Create(helper, AudioDeviceType::Microphone);
    controller->SetWorkingDevice(Working("mic"));
    ASSERT_TRUE(controller->PreventVolumeExternalChange("mic", 0.3f));
    ASSERT_TRUE(controller->PreventVolumeExternalChange("mic-nivra", 0.3f));
    LogCapture log;
    controller->SetWorkingDevice(Working("mic-other"));
    EXPECT_TRUE(log.Has("DeviceTuneUpController::DropLocksOutsideThePair: Volume change prevention dropped, the "
                        "device is neither the working nor the nivra device any more. DeviceId: mic, volume: 0.3, "
                        "type: 0",
                        spdlog::level::warn));
    EXPECT_FALSE(log.Has("DeviceTuneUpController::DropLocksOutsideThePair: Volume change prevention dropped, the "
                         "device is neither the working nor the nivra device any more. DeviceId: mic-nivra, volume: "
                         "0.3, type: 0"));
    // The virtual endpoint's lock still holds.
    ChangeFromOutside(L"mic-nivra", 0.8f);
    controller->DeviceVolumeChanged("mic-nivra", 0.8f, false);
    EXPECT_FLOAT_EQ(VolumeOf(L"mic-nivra"), 0.3f);

    controller->SetWorkingDevice(Working("mic"));
    ChangeFromOutside(L"mic", 0.7f);
    controller->DeviceVolumeChanged("mic", 0.7f, false);
    EXPECT_FLOAT_EQ(VolumeOf(L"mic"), 0.7f);
    controller->DisableVolumeChangePrevention("mic", 0.5f);
    EXPECT_TRUE(log.Has("DeviceTuneUpController::DisableVolumeChangePrevention: Volume change prevention is not "
                        "enabled for device: mic, volume: 0.5",
                        spdlog::level::warn));
}

TEST_F(VolumeTuneUp, MappingMirrorsAChangeOnceAcrossThePair) {
    auto controller = DeviceTuneUpController::Create(helper, AudioDeviceType::Microphone);
    controller->SetWorkingDevice(Working("mic"));
    // Mode 2 is on, but nothing is set until the next change.
    controller->UpdateVolumeMappingMode(2);
    ChangeFromOutside(L"mic", 0.5f);
    EXPECT_FLOAT_EQ(VolumeOf(L"mic-nivra"), 0.3f);

    struct Case {
        const char* id;
        float level;
        const wchar_t* other;
        float expected;
    };
    const Case cases[] = {
        {"mic", 0.5f, L"mic-nivra", 0.5f},
        // The virtual microphone never drives the working one below 0.1.
        {"mic-nivra", 0.05f, L"mic", 0.1f},
        // Already in line within 0.005: nothing is set.
        {"mic-nivra", 0.103f, L"mic", 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::wstring id(c.id, c.id + std::strlen(c.id));
        ChangeFromOutside(id.c_str(), c.level);
        EXPECT_TRUE(controller->DeviceVolumeChanged(c.id, c.level, false));
        EXPECT_FLOAT_EQ(VolumeOf(c.other), c.expected);
    }
    // Mode 1 brings the pair in line at once.
    ChangeFromOutside(L"mic", 0.8f);
    controller->UpdateVolumeMappingMode(1);
    EXPECT_FLOAT_EQ(VolumeOf(L"mic-nivra"), 0.8f);
}

TEST_F(VolumeTuneUp, ModeOneWithoutAWorkingEndpointOnlyWarns) {
    LogCapture log;
    auto controller = DeviceTuneUpController::Create(helper, AudioDeviceType::Speaker);
    controller->UpdateVolumeMappingMode(1);
    EXPECT_TRUE(log.Has("DeviceTuneUpController::SyncDeviceVolumes: Nivra or working device is empty.",
                        spdlog::level::warn));
    EXPECT_FLOAT_EQ(VolumeOf(L"spk-nivra"), 0.4f);
}

// Records the volume changes that reach the adjuster; the first one can be held.
class RecordingAdjuster : public DeviceSettingsAdjuster {
public:
    explicit RecordingAdjuster(std::shared_ptr<IAudioApiHelper> helper) : DeviceSettingsAdjuster(std::move(helper)) {}
    struct Change {
        std::string id;
        float volume;
        bool own;
    };
    AudioDMErr DeviceVolumeChanged(AudioDeviceType, const std::string& id, float volume, bool own) override {
        if (hold) {
            hold = false;
            gate.Task()();
        }
        std::lock_guard lock(mutex);
        changes.push_back({id, volume, own});
        return AudioDMErr::NoError;
    }
    std::vector<Change> Changes() {
        std::lock_guard lock(mutex);
        return changes;
    }
    Gate gate;
    std::atomic<bool> hold{true};

private:
    std::mutex mutex;
    std::vector<Change> changes;
};

class VolumeHandler : public VolumeTuneUp {
protected:
    std::shared_ptr<AudioEndpointVolumeCallbackHandler> Register(AudioDeviceType type, const std::string& id) {
        auto handler = AudioEndpointVolumeCallbackHandler::Create(type, id, helper, adjuster, queue);
        EXPECT_TRUE(handler->RegisterForVolumeNotifications());
        return handler;
    }
    void TearDown() override {
        queue->Stop();
        VolumeTuneUp::TearDown();
    }

    std::shared_ptr<RecordingAdjuster> adjuster = std::make_shared<RecordingAdjuster>(helper);
    std::shared_ptr<VolumeQueue> queue = std::make_shared<VolumeQueueInvoke>("dm-volume-test");
};

TEST_F(VolumeHandler, AChangeElsewhereDoesNotReplaceAWaitingChange) {
    auto spk = Register(AudioDeviceType::Speaker, "spk");
    auto mic = Register(AudioDeviceType::Microphone, "mic");
    ChangeFromOutside(L"spk", 0.41f);
    adjuster->gate.WaitEntered();
    // While the first is being decided, one endpoint's burst and another's change.
    ChangeFromOutside(L"spk", 0.6f);
    ChangeFromOutside(L"spk", 0.7f);
    const GUID context = GetAppContextGUID();
    ASSERT_TRUE(helper->SetDeviceVolume(AudioDeviceType::Microphone, "mic", 0.2f, &context));
    sim::WaitForNotifications();
    adjuster->gate.Open();

    ASSERT_TRUE(Eventually([&] { return adjuster->Changes().size() >= 3; }));
    // The burst is decided once, on its latest volume; the other endpoint's change
    // is kept, marked as the addon's own.
    const auto changes = adjuster->Changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].id, "spk");
    EXPECT_FLOAT_EQ(changes[0].volume, 0.41f);
    EXPECT_EQ(changes[1].id, "spk");
    EXPECT_FLOAT_EQ(changes[1].volume, 0.7f);
    EXPECT_FALSE(changes[1].own);
    EXPECT_EQ(changes[2].id, "mic");
    EXPECT_FLOAT_EQ(changes[2].volume, 0.2f);
    EXPECT_TRUE(changes[2].own);
    EXPECT_TRUE(spk->UnregisterFromVolumeNotifications());
    EXPECT_TRUE(mic->UnregisterFromVolumeNotifications());
}

TEST_F(VolumeHandler, AMuteStateIsReportedOnceAndAgainAfterRegistration) {
    adjuster->hold = false;
    auto handler = Register(AudioDeviceType::Speaker, "spk");
    std::mutex mutex;
    std::vector<bool> reported;
    handler->SetMuteCallback([&](AudioDeviceType type, const std::string& id, bool muted) {
        EXPECT_EQ(type, AudioDeviceType::Speaker);
        EXPECT_EQ(id, "spk");
        std::lock_guard lock(mutex);
        reported.push_back(muted);
    });
    const auto Reported = [&] {
        std::lock_guard lock(mutex);
        return reported;
    };
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.5f, false));
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.6f, false));
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.6f, true));
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.7f, true));
    sim::WaitForNotifications();
    EXPECT_EQ(Reported(), (std::vector<bool>{false, true}));

    ASSERT_TRUE(handler->UnregisterFromVolumeNotifications());
    ASSERT_TRUE(handler->RegisterForVolumeNotifications());
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 0.8f, true));
    sim::WaitForNotifications();
    EXPECT_EQ(Reported(), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(handler->UnregisterFromVolumeNotifications());
}

TEST_F(VolumeHandler, AQueuedTaskOfAGoneHandlerDoesNothing) {
    auto handler = Register(AudioDeviceType::Speaker, "spk");
    ChangeFromOutside(L"spk", 0.41f);
    adjuster->gate.WaitEntered();
    ChangeFromOutside(L"spk", 0.5f);
    ASSERT_TRUE(handler->UnregisterFromVolumeNotifications());
    handler.reset();
    adjuster->gate.Open();
    // The worker has run the dropped handler's task once a later task has run.
    std::promise<void> ran;
    queue->Invoke([&](const float&) { ran.set_value(); }, 0.0f);
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(adjuster->Changes().size(), 1u);
}

TEST(VolumeHandlerCom, CountsItsReferencesAndAnswersItsInterfacesOnly) {
    auto helper = MMApiHelper::Create();
    auto adjuster = DeviceSettingsAdjuster::Create(helper);
    auto queue = std::make_shared<VolumeQueueInvoke>();
    EXPECT_EQ(AudioEndpointVolumeCallbackHandler::Create(AudioDeviceType::Speaker, "", helper, adjuster, queue),
              nullptr);
    auto handler = AudioEndpointVolumeCallbackHandler::Create(AudioDeviceType::Speaker, "spk", helper, adjuster, queue);
    void* object = nullptr;
    EXPECT_EQ(handler->QueryInterface(__uuidof(IAudioEndpointVolumeCallback), &object), S_OK);
    EXPECT_EQ(object, static_cast<IAudioEndpointVolumeCallback*>(handler.get()));
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IAudioSessionEvents), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handler->OnNotify(nullptr), E_INVALIDARG);
}

}  // namespace
