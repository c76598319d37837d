// The event handler over the simulated machine: the first device lists, the
// registrations per endpoint and what arrivals, removals, default and mute
// changes and calls turn into.
#include "EventHandler.h"
#include "win/AudioSessionEventsHandlerFactory.h"
#include "win/AudioSessionNotificationHandlerFactory.h"
#include "win/MMApiHelper.h"
#include "win/MMNotificationHandler.h"

#include "EventQueue.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "win/ComObject.h"
#include "win/ComPtr.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::Drain;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::AudioDM::Testing::TestEventQueue;
using Nivra::Testing::LogCapture;

// A volume callback that registers with the endpoint and reports every mute
// state it is told.
class MuteReporter : public ComObject<IAudioEndpointVolumeCallbackHandler, IAudioEndpointVolumeCallback> {
public:
    MuteReporter(AudioDeviceType type, std::string deviceId, std::shared_ptr<IMMApiHelper> helper)
        : type(type), deviceId(std::move(deviceId)), helper(std::move(helper)) {}
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
        if (muteCallback) {
            muteCallback(type, deviceId, data->bMuted != FALSE);
        }
        return S_OK;
    }
    void SetMuteCallback(MuteCallback callback) override { muteCallback = std::move(callback); }
    bool RegisterForVolumeNotifications() override {
        volume = helper->RegisterForAudioEndpointVolumeEvent(deviceId, self.lock());
        return volume != nullptr;
    }
    bool UnregisterFromVolumeNotifications() override {
        return helper->UnregisterFromAudioEndpointVolumeEvent(volume, self.lock());
    }

    std::weak_ptr<MuteReporter> self;

private:
    const AudioDeviceType type;
    const std::string deviceId;
    const std::shared_ptr<IMMApiHelper> helper;
    IAudioEndpointVolumePtr volume;
    MuteCallback muteCallback;
};

class MuteReporterFactory : public IAudioEndpointVolumeCallbackHandlerFactory {
public:
    IAudioEndpointVolumeCallbackHandlerSharedPtr Create(AudioDeviceType type, const std::string& deviceId,
                                                        const std::shared_ptr<IMMApiHelper>& helper,
                                                        const std::shared_ptr<IDeviceSettingsAdjuster>&,
                                                        const std::shared_ptr<VolumeQueue>& queue) override {
        EXPECT_NE(queue, nullptr);
        auto reporter = AdoptCom(new MuteReporter(type, deviceId, helper));
        reporter->self = reporter;
        return reporter;
    }
};

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic-a", "name": "Microphone (USB)", "flow": "capture", "default": true, "sessions": [
      { "instanceId": "talk", "pid": 1000, "state": "inactive" }
    ] },
    { "id": "mic-b", "name": "Headset Microphone (USB)", "flow": "capture" },
    { "id": "spk-a", "name": "Speakers (Realtek)", "flow": "render", "default": true }
  ],
  "processes": [ { "pid": 1000, "image": "C:\\Apps\\Talk.exe" } ]
})json";

class EventHandlerTest : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
        AudioDMConfig config;
        config.startStreamEventsDelayThreshold = 0;
        config.endStreamEventsDelayThreshold = 0;
        handler->SetConfiguration(config);
        handler->SetStreamChangeCallback([this](AudioDeviceType type, const StreamInfoList& streams) {
            std::lock_guard lock(mutex);
            std::vector<std::string> apps;
            for (const auto& stream : streams) {
                apps.push_back(stream->clientAppId + "@" + stream->deviceIndex);
            }
            streamLists.emplace_back(type, apps);
            changed.notify_all();
        });
    }
    void TearDown() override {
        handler->StopMonitor();
        queue->Stop();
        SimulatedMachine::TearDown();
    }

    void ListDevices() {
        handler->SetDeviceListChangeCallback([this](AudioDeviceType type, const DeviceMap& devices) {
            std::lock_guard lock(mutex);
            std::vector<std::string> ids;
            for (const auto& [id, device] : devices) {
                ids.push_back(device->isDefault ? id + "*" : id);
            }
            deviceLists.emplace_back(type, ids);
        });
    }

    void Settle() {
        sim::WaitForNotifications();
        ASSERT_TRUE(Drain(*queue));
    }

    using Lists = std::vector<std::pair<AudioDeviceType, std::vector<std::string>>>;
    Lists TakeDeviceLists() {
        std::lock_guard lock(mutex);
        return std::exchange(deviceLists, {});
    }
    // Waits for a stream list of the type that holds these clients.
    bool WaitForStreams(AudioDeviceType type, const std::vector<std::string>& apps) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(streamLists.begin(), streamLists.end(), std::make_pair(type, apps)) != streamLists.end();
        });
    }

    std::size_t VolumeCallbacks(const wchar_t* id) { return sim::EndpointVolume(id).value_or(sim::EndpointVolumeState{}).callbacks; }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
    std::shared_ptr<TestEventQueue> queue = std::make_shared<TestEventQueue>();
    // Only handed on to the volume callbacks, which these tests make without one.
    std::shared_ptr<int> adjusterOwner = std::make_shared<int>();
    std::shared_ptr<IDeviceSettingsAdjuster> adjuster{adjusterOwner,
                                                      reinterpret_cast<IDeviceSettingsAdjuster*>(adjusterOwner.get())};
    std::shared_ptr<MMNotificationHandler> notifications = MMNotificationHandler::Create();
    std::shared_ptr<EventHandler> handler =
        EventHandler::Create(notifications, std::make_shared<AudioSessionNotificationHandlerFactory>(),
                             std::make_shared<AudioSessionEventsHandlerFactory>(),
                             std::make_shared<MuteReporterFactory>(), helper, adjuster, queue);
    std::mutex mutex;
    std::condition_variable changed;
    Lists deviceLists;
    Lists streamLists;
};

TEST_F(EventHandlerTest, MissingPartsAreRefused) {
    LogCapture log;
    EXPECT_EQ(EventHandler::Create(MMNotificationHandler::Create(), std::make_shared<AudioSessionNotificationHandlerFactory>(),
                                   std::make_shared<AudioSessionEventsHandlerFactory>(),
                                   std::make_shared<MuteReporterFactory>(), helper, adjuster, nullptr),
              nullptr);
    EXPECT_TRUE(log.Has(" EventHandler::Create: IMMNotificationHandler, IAudioSessionNotificationHandlerFactory, "
                        "IAudioSessionEventsHandlerFactory, IAudioEndpointVolumeCallbackHandlerFactory, IMMApiHelper, "
                        "IDeviceSettingsAdjusterPtr or IAsyncInvoke are empty",
                        spdlog::level::err));
}

TEST_F(EventHandlerTest, TheFirstListsComeWithTheirDefaults) {
    ListDevices();
    Settle();
    const Lists expected{{AudioDeviceType::Microphone, {"mic-a*", "mic-b"}}, {AudioDeviceType::Speaker, {"spk-a*"}}};
    EXPECT_EQ(TakeDeviceLists(), expected);
}

TEST_F(EventHandlerTest, MonitoringRegistersEveryEndpointOnceUntilItStops) {
    LogCapture log;
    EXPECT_FALSE(handler->StopMonitor());
    EXPECT_TRUE(log.Has("EventHandler::StopMonitor: Not started", spdlog::level::warn));
    ASSERT_TRUE(handler->StartMonitor());
    EXPECT_FALSE(handler->StartMonitor());
    EXPECT_TRUE(log.Has("EventHandler::StartMonitor: Already started", spdlog::level::warn));
    Settle();
    for (const wchar_t* id : {L"mic-a", L"mic-b", L"spk-a"}) {
        SCOPED_TRACE(static_cast<char>(id[0]) + std::string(1, static_cast<char>(id[4])));
        EXPECT_EQ(sim::SessionNotificationHandlers(id), 1u);
        EXPECT_EQ(VolumeCallbacks(id), 1u);
    }
    EXPECT_EQ(sim::SessionEventHandlers(L"mic-a", L"talk"), 1u);

    // Without a device-list callback an update only warns.
    sim::SetDefaultEndpoint(eCapture, L"mic-b");
    Settle();
    EXPECT_TRUE(log.Has("EventHandler::UpdateDeviceList: deviceListChangeCB is empty. type: 0", spdlog::level::warn));

    ASSERT_TRUE(handler->StopMonitor());
    for (const wchar_t* id : {L"mic-a", L"mic-b", L"spk-a"}) {
        EXPECT_EQ(sim::SessionNotificationHandlers(id), 0u);
        EXPECT_EQ(VolumeCallbacks(id), 0u);
    }
    EXPECT_EQ(sim::SessionEventHandlers(L"mic-a", L"talk"), 0u);
}

TEST_F(EventHandlerTest, ArrivalsRemovalsDefaultsAndMutesUpdateTheirLists) {
    ListDevices();
    ASSERT_TRUE(handler->StartMonitor());
    Settle();
    TakeDeviceLists();

    // An arrival announced twice (added, then active) registers once.
    sim::AddEndpoint(sim::MakeEndpoint(L"mic-c", L"Webcam Microphone", eCapture));
    Settle();
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic-c"), 1u);
    EXPECT_EQ(VolumeCallbacks(L"mic-c"), 1u);
    auto lists = TakeDeviceLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), (std::pair<AudioDeviceType, std::vector<std::string>>{
                                AudioDeviceType::Microphone, {"mic-a*", "mic-b", "mic-c"}}));

    ASSERT_TRUE(sim::SetDefaultEndpoint(eCapture, L"mic-c"));
    Settle();
    lists = TakeDeviceLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().second, (std::vector<std::string>{"mic-a", "mic-b", "mic-c*"}));

    ASSERT_TRUE(sim::SetEndpointVolume(L"spk-a", 0.5f, true));
    Settle();
    lists = TakeDeviceLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().first, AudioDeviceType::Speaker);

    ASSERT_TRUE(sim::RemoveEndpoint(L"mic-c"));
    Settle();
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic-c"), 0u);
    EXPECT_EQ(VolumeCallbacks(L"mic-c"), 0u);
    lists = TakeDeviceLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().first, AudioDeviceType::Microphone);
}

TEST_F(EventHandlerTest, AnEndpointOfUnknownTypeUpdatesBothListsWhenItGoesAndNoneWhenItComes) {
    ListDevices();
    ASSERT_TRUE(handler->StartMonitor());
    Settle();
    TakeDeviceLists();
    notifications->OnDeviceAdded(L"ghost");
    Settle();
    EXPECT_TRUE(TakeDeviceLists().empty());
    EXPECT_EQ(sim::SessionNotificationHandlers(L"ghost"), 0u);
    notifications->OnDeviceRemoved(L"ghost");
    Settle();
    const auto lists = TakeDeviceLists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].first, AudioDeviceType::Microphone);
    EXPECT_EQ(lists[1].first, AudioDeviceType::Speaker);
}

TEST_F(EventHandlerTest, ACallOnAMicrophoneIsReportedAndLeavesWithItsEndpoint) {
    ASSERT_TRUE(handler->StartMonitor());
    Settle();
    ASSERT_TRUE(sim::SetSessionState(L"mic-a", L"talk", AudioSessionStateActive));
    EXPECT_TRUE(WaitForStreams(AudioDeviceType::Microphone, {"Talk@mic-a"}));

    // The removal reports the calls of the remaining endpoints at once.
    {
        std::lock_guard lock(mutex);
        streamLists.clear();
    }
    ASSERT_TRUE(sim::RemoveEndpoint(L"mic-a"));
    EXPECT_TRUE(WaitForStreams(AudioDeviceType::Microphone, {}));
}

TEST_F(EventHandlerTest, AnInvalidatedEndpointRegistersItsTypeAnew) {
    ASSERT_TRUE(handler->StartMonitor());
    Settle();
    LogCapture log;
    ASSERT_TRUE(sim::InvalidateEndpoint(L"mic-b"));
    ASSERT_TRUE(sim::AddSession(L"mic-b", {L"late", 1000, AudioSessionStateActive, L"", false, false}));
    Settle();
    EXPECT_TRUE(log.Has("EventHandler::OnStreamEvent: StreamEvent::Invalidated, deviceType: 0. Trying to re-register "
                        "Stream events", spdlog::level::info));
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic-a"), 1u);
    EXPECT_EQ(VolumeCallbacks(L"mic-a"), 1u);
    EXPECT_EQ(sim::SessionEventHandlers(L"mic-a", L"talk"), 1u);
    EXPECT_EQ(sim::SessionNotificationHandlers(L"mic-b"), 0u);
    // The speakers are left as they were.
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk-a"), 1u);
}

}  // namespace
