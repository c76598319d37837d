// The events sink of one session: what each notification does to the session's
// record and which session events it sends.
#include "win/AudioSessionEventsHandler.h"
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::ReportedSession;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;
using SessionEvent = IAudioSessionEventsHandler::SessionEvent;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "sessions": [
      { "instanceId": "s-app", "pid": 1000, "state": "inactive" }
    ] }
  ],
  "processes": [ { "pid": 1000, "image": "C:\\Apps\\Talk.exe" } ]
})json";

class SessionEventsHandlerTest : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
        control = ReportedSession(*helper, "spk", "s-app");
        ASSERT_NE(control, nullptr);
        stream = helper->GetSessionInfo("spk", control).second;
        ASSERT_NE(stream, nullptr);
        handler = AudioSessionEventsHandler::Create(control, helper, stream);
        handler->SetSessionEventCallback([this](SessionEvent event, const std::shared_ptr<StreamInfo>& info) {
            EXPECT_EQ(info, stream);
            events.push_back(event);
        });
    }

    std::optional<SessionEvent> Only() {
        if (events.size() != 1) {
            return std::nullopt;
        }
        const auto event = events.front();
        events.clear();
        return event;
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
    IAudioSessionControlPtr control;
    std::shared_ptr<StreamInfo> stream;
    std::shared_ptr<AudioSessionEventsHandler> handler;
    std::vector<SessionEvent> events;
};

TEST_F(SessionEventsHandlerTest, MissingPartsAreRefused) {
    EXPECT_EQ(AudioSessionEventsHandler::Create(nullptr, helper, stream), nullptr);
    EXPECT_EQ(AudioSessionEventsHandler::Create(control, nullptr, stream), nullptr);
    EXPECT_EQ(AudioSessionEventsHandler::Create(control, helper, nullptr), nullptr);
}

TEST_F(SessionEventsHandlerTest, StateChangesUpdateTheRecordAndAreSent) {
    const struct {
        AudioSessionState state;
        const char* name;
        bool active;
        std::optional<SessionEvent> event;
    } cases[] = {
        {AudioSessionStateActive, "active", true, SessionEvent::Changed},
        // A value the enumeration can hold but does not name.
        {static_cast<AudioSessionState>(3), "N/A", true, std::nullopt},
        {AudioSessionStateInactive, "inactive", false, SessionEvent::Changed},
        {AudioSessionStateActive, "active", true, SessionEvent::Changed},
        {AudioSessionStateExpired, "Expired", false, SessionEvent::Removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(handler->OnStateChanged(c.state), S_OK);
        EXPECT_TRUE(log.Has(std::string("AudioSessionEventsHandler::OnStateChanged: state: ") + c.name +
                            ", streamId: s-app.", spdlog::level::info));
        EXPECT_EQ(stream->active, c.active);
        EXPECT_EQ(Only(), c.event);
    }
}

TEST_F(SessionEventsHandlerTest, NamesAndDisconnectionsAreSentVolumesNot) {
    EXPECT_EQ(handler->OnDisplayNameChanged(nullptr, nullptr), S_FALSE);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(handler->OnDisplayNameChanged(L"Talk \u2013 call", nullptr), S_OK);
    EXPECT_EQ(stream->clientAppName, "Talk \xe2\x80\x93 call");
    EXPECT_EQ(Only(), SessionEvent::Changed);

    LogCapture log;
    const GUID context{0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(handler->OnSimpleVolumeChanged(0.5f, TRUE, &context), S_OK);
    EXPECT_TRUE(log.Has("AudioSessionEventsHandler::OnSimpleVolumeChanged: MUTE, eventContext: "
                        "{12345678-9ABC-DEF0-0123-456789ABCDEF}. streamId: s-app.", spdlog::level::info));
    EXPECT_EQ(handler->OnSimpleVolumeChanged(0.255f, FALSE, nullptr), S_OK);
    EXPECT_TRUE(log.Has("AudioSessionEventsHandler::OnSimpleVolumeChanged: Volume = 26 percent, eventContext: (null). "
                        "streamId: s-app.", spdlog::level::trace));
    EXPECT_EQ(handler->OnIconPathChanged(L"icon.ico", nullptr), S_OK);
    EXPECT_EQ(handler->OnGroupingParamChanged(nullptr, nullptr), S_OK);
    EXPECT_TRUE(events.empty());

    stream->active = true;
    EXPECT_EQ(handler->OnSessionDisconnected(DisconnectReasonExclusiveModeOverride), S_OK);
    EXPECT_TRUE(log.Has("AudioSessionEventsHandler::OnSessionDisconnected. reason: exclusive-mode override, "
                        "sessionId: s-app.", spdlog::level::info));
    EXPECT_FALSE(stream->active);
    EXPECT_EQ(Only(), SessionEvent::Removed);
    handler->OnSessionDisconnected(static_cast<AudioSessionDisconnectReason>(6));
    EXPECT_TRUE(log.Has("AudioSessionEventsHandler::OnSessionDisconnected. reason: N/A, sessionId: s-app.",
                        spdlog::level::info));
    EXPECT_EQ(Only(), SessionEvent::Removed);
}

TEST_F(SessionEventsHandlerTest, WindowsDeliversToItWhileItIsRegistered) {
    ASSERT_TRUE(handler->RegisterForAudioStreamEvent());
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-app"), 1u);
    ASSERT_TRUE(sim::SetSessionDisplayName(L"spk", L"s-app", L"Talk meeting"));
    sim::WaitForNotifications();
    EXPECT_EQ(stream->clientAppName, "Talk meeting");
    EXPECT_TRUE(handler->UnregisterFromAudioStreamEvent());
    EXPECT_EQ(sim::SessionEventHandlers(L"spk", L"s-app"), 0u);
    // A second registration of one handler is refused by Windows.
    ASSERT_TRUE(handler->RegisterForAudioStreamEvent());
    LogCapture log;
    EXPECT_FALSE(handler->RegisterForAudioStreamEvent());
    EXPECT_TRUE(log.Has("AudioSessionEventsHandler::RegisterForAudioStreamEvent. RegisterForAudioStreamEvent failed.",
                        spdlog::level::err));
    EXPECT_TRUE(handler->UnregisterFromAudioStreamEvent());
}

// Two notifications of one session on two threads at once.
TEST_F(SessionEventsHandlerTest, ConcurrentNotificationsOfOneSessionDoNotOverlap) {
    handler->SetSessionEventCallback([](SessionEvent, const std::shared_ptr<StreamInfo>&) {});
    std::thread names([&] {
        for (int i = 0; i < 200; ++i) {
            handler->OnDisplayNameChanged(i % 2 == 0 ? L"even" : L"odd", nullptr);
        }
    });
    for (int i = 0; i < 200; ++i) {
        handler->OnStateChanged(i % 2 == 0 ? AudioSessionStateActive : AudioSessionStateInactive);
    }
    names.join();
    EXPECT_EQ(stream->clientAppName, "odd");
    EXPECT_FALSE(stream->active);
}

}  // namespace
