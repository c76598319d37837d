// The session notification handler of one endpoint: its registration, its table
// of sessions and their events handlers, and what reaches the call detection.
#include "win/AudioSessionEventsHandlerFactory.h"
#include "win/AudioSessionNotificationHandler.h"
#include "win/MMApiHelper.h"

#include "EventQueue.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::Drain;
using Nivra::AudioDM::Testing::ReportedSession;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::AudioDM::Testing::TestEventQueue;
using Nivra::Testing::LogCapture;
using StreamEvent = IAudioSessionNotificationHandler::StreamEvent;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "sessions": [
      { "instanceId": "s-app", "pid": 1000, "state": "active" },
      { "instanceId": "s-other", "pid": 2000, "state": "inactive" },
      { "instanceId": "s-system", "pid": 1000, "state": "active", "systemSounds": true },
      { "instanceId": "s-pid4", "pid": 4, "state": "active" }
    ] }
  ],
  "processes": [
    { "pid": 1000, "image": "C:\\Apps\\Talk.exe" },
    { "pid": 2000, "image": "C:\\Apps\\Meet.exe" }
  ]
})json";

// The real factory, keeping a weak reference to every events handler it made.
class WatchedEventsHandlerFactory : public IAudioSessionEventsHandlerFactory {
public:
    IAudioSessionEventsHandlerSharedPtr Create(const IAudioSessionControlPtr& control,
                                               const std::shared_ptr<IMMApiHelper>& helper,
                                               const std::shared_ptr<StreamInfo>& stream) override {
        auto made = factory.Create(control, helper, stream);
        std::lock_guard lock(mutex);
        handlers.push_back(made);
        return made;
    }
    std::size_t Alive() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(handlers.begin(), handlers.end(), [](const auto& handler) { return !handler.expired(); }));
    }

private:
    AudioSessionEventsHandlerFactory factory;
    std::mutex mutex;
    std::vector<std::weak_ptr<IAudioSessionEventsHandler>> handlers;
};

class SessionNotificationHandlerTest : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
        handler = AudioSessionNotificationHandler::Create(AudioDeviceType::Speaker, "spk", helper, factory, queue,
                                                          AudioDMConfig{});
        handler->SetStreamEventCallback([this](AudioDeviceType type, StreamEvent event) {
            std::lock_guard lock(mutex);
            events.emplace_back(type, event);
        });
    }
    void TearDown() override {
        queue->Stop();
        SimulatedMachine::TearDown();
    }

    // Lets the machine's notifications and the tasks they queued run.
    void Settle() {
        sim::WaitForNotifications();
        ASSERT_TRUE(Drain(*queue));
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
    std::shared_ptr<TestEventQueue> queue = std::make_shared<TestEventQueue>();
    std::shared_ptr<WatchedEventsHandlerFactory> factory = std::make_shared<WatchedEventsHandlerFactory>();
    std::shared_ptr<AudioSessionNotificationHandler> handler;
    std::mutex mutex;
    std::vector<std::pair<AudioDeviceType, StreamEvent>> events;
};

TEST_F(SessionNotificationHandlerTest, MissingPartsAreRefused) {
    LogCapture log;
    EXPECT_EQ(AudioSessionNotificationHandler::Create(AudioDeviceType::Speaker, "spk", nullptr, factory, queue, {}),
              nullptr);
    EXPECT_EQ(AudioSessionNotificationHandler::Create(AudioDeviceType::Speaker, "spk", helper, nullptr, queue, {}),
              nullptr);
    EXPECT_EQ(log.Count("AudioSessionNotificationHandler::Create: mMApiHelper or eventsHandlerFactory are null.",
                        spdlog::level::err),
              2u);
}

TEST_F(SessionNotificationHandlerTest, RegistrationTakesInTheReportedSessions) {
    LogCapture log;
    ASSERT_TRUE(handler->RegisterForAudioStreamNotifications());
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk"), 1u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-app"), 1u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-other"), 1u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-system"), 0u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-pid4"), 0u);
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::TriggerStreamChanges: m_deviceType: 1, event: "
                        "StreamEvent::Added, stream.index: s-app, stream.clientPid: 1000",
                        spdlog::level::info));
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::TriggerStreamChanges: m_deviceType: 1, event: "
                        "StreamEvent::Added, stream.index: s-other, stream.clientPid: 2000",
                        spdlog::level::info));

    // A session that is already in the table is not added again.
    handler->OnSessionCreated(ReportedSession(*helper, "spk", "s-app").get());
    Settle();
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::AddSession: Already exists. sessionId: s-app.",
                        spdlog::level::err));
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-app"), 1u);

    EXPECT_TRUE(handler->UnregisterFromAudioStreamNotifications());
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk"), 0u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-app"), 0u);
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-other"), 0u);
}

TEST_F(SessionNotificationHandlerTest, NewSessionsAndTheirChangesReachTheTable) {
    ASSERT_TRUE(handler->RegisterForAudioStreamNotifications());
    LogCapture log;
    ASSERT_TRUE(sim::AddSession(L"spk", {L"s-new", 2000, AudioSessionStateInactive, L"", false, false}));
    Settle();
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-new"), 1u);

    ASSERT_TRUE(sim::SetSessionState(L"spk", L"s-new", AudioSessionStateActive));
    Settle();
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::UpdateSession: sessionId: s-new.", spdlog::level::info));
    ASSERT_TRUE(sim::SetSessionState(L"spk", L"s-new", AudioSessionStateExpired));
    Settle();
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::RemoveSession: sessionId: s-new.", spdlog::level::info));
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-new"), 0u);

    // A later event of a session no longer in the table triggers nothing.
    ASSERT_TRUE(sim::SetSessionState(L"spk", L"s-new", AudioSessionStateActive));
    Settle();
    EXPECT_FALSE(log.Has("AudioSessionNotificationHandler::UpdateSession: Session not found. sessionId: s-new"));
    EXPECT_TRUE(handler->UnregisterFromAudioStreamNotifications());
}

TEST_F(SessionNotificationHandlerTest, EventsHandlersGoWithTheirSessions) {
    ASSERT_TRUE(handler->RegisterForAudioStreamNotifications());
    EXPECT_EQ(factory->Alive(), 2u);
    ASSERT_TRUE(sim::SetSessionState(L"spk", L"s-other", AudioSessionStateExpired));
    Settle();
    EXPECT_EQ(factory->Alive(), 1u);
    EXPECT_TRUE(handler->UnregisterFromAudioStreamNotifications());
    EXPECT_EQ(factory->Alive(), 0u);
}

TEST_F(SessionNotificationHandlerTest, AFailedSessionListingLeavesNothingRegistered) {
    sim::FailComCall("IAudioSessionManager2::GetSessionEnumerator", E_FAIL);
    LogCapture log;
    EXPECT_FALSE(handler->RegisterForAudioStreamNotifications());
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: GetSessionControls Failed.",
                        spdlog::level::err));
    EXPECT_EQ(sim::SessionNotificationHandlers(L"spk"), 0u);
    // Nothing is left to unregister.
    EXPECT_FALSE(handler->UnregisterFromAudioStreamNotifications());
}

TEST_F(SessionNotificationHandlerTest, AnEndpointThatCannotBeFoundIsNotRegistered) {
    auto gone = AudioSessionNotificationHandler::Create(AudioDeviceType::Speaker, "gone", helper, factory, queue, {});
    LogCapture log;
    EXPECT_FALSE(gone->RegisterForAudioStreamNotifications());
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: GetDevice failed for 1.",
                        spdlog::level::err));
    EXPECT_FALSE(gone->UnregisterFromAudioStreamNotifications());
}

TEST_F(SessionNotificationHandlerTest, AnInvalidatedDeviceIsReportedAtOnce) {
    auto control = ReportedSession(*helper, "spk", "s-app");
    ASSERT_NE(control, nullptr);
    sim::RemoveEndpoint(L"spk");
    LogCapture log;
    handler->OnSessionCreated(control.get());
    Settle();
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::RegisterForSessionEvents: Device is invalidated. deviceId: spk.",
                        spdlog::level::err));
    std::lock_guard lock(mutex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, AudioDeviceType::Speaker);
    EXPECT_EQ(events[0].second, StreamEvent::Invalidated);
}

}  // namespace
