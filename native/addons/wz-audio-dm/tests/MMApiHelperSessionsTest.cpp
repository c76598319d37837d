// The Core Audio helper's audio sessions: which sessions are reported and how,
// the names of their client processes, the active sessions of an endpoint, and
// the registrations of the session handlers.
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>
#include <sim/Processes.h>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::AudioDM::Testing::MakeHandler;
using Nivra::AudioDM::Testing::SessionEvents;
using Nivra::AudioDM::Testing::SessionNotification;
using Nivra::Testing::LogCapture;

// Follows audio sessions from the session manager of an endpoint to the records made of them.
// Registering a notification handler yields the manager, the manager lists the session controls,
// and a control gives the record or accepts an event handler. The sessions on spk differ in state,
// process and sharing, one per rule; pid 1003 has no process, so its session outlives its client.
// Managers and controls are needed again to unregister, so the tests hold on to them.
constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "sessions": [
      { "instanceId": "s-system", "pid": 1000, "state": "active", "systemSounds": true },
      { "instanceId": "s-app", "pid": 1000, "state": "active" },
      { "instanceId": "s-inactive", "pid": 1000, "state": "inactive" },
      { "instanceId": "s-expired", "pid": 1000, "state": "expired" },
      { "instanceId": "s-pid4", "pid": 4, "state": "active" },
      { "instanceId": "s-pid0", "pid": 0, "state": "active" },
      { "instanceId": "s-shared", "pid": 1001, "state": "active", "multiProcess": true },
      { "instanceId": "s-shared-system", "pid": 4, "state": "active", "multiProcess": true },
      { "instanceId": "s-protected", "pid": 1002, "state": "active" },
      { "instanceId": "s-ended", "pid": 1003, "state": "active" }
    ] },
    { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "sessions": [
      { "instanceId": "m-call", "pid": 1000, "state": "active" },
      { "instanceId": "m-other", "pid": 1001, "state": "active" },
      { "instanceId": "m-idle", "pid": 1001, "state": "inactive" }
    ] },
    { "id": "empty", "name": "Headphones (USB)", "flow": "render" }
  ],
  "processes": [
    { "pid": 1000, "image": "C:\\Program Files\\Talk\\Talk.Client.exe" },
    { "pid": 1001, "image": "C:\\Windows\\System32\\svchost.exe" },
    { "pid": 1002, "image": "C:\\Windows\\System32\\audiodg.exe", "protected": true },
    { "pid": 4, "image": "System" }
  ]
})json";

class MMApiHelperSessions : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
    }

    // Registers the handler on the endpoint and returns the manager, which the caller needs both
    // for listing sessions and for unregistering that same handler. An id that is not found gives
    // null.
    IAudioSessionManager2Ptr Manager(const std::string& id, const IAudioSessionNotificationHandlerPtr& handler) {
        auto [ok, device] = helper->GetDevice(id);
        return ok ? helper->RegisterAudioStreamNotificationCallback(device.get(), handler) : nullptr;
    }

    // The session of that instance id, through the helper's own listing.
    IAudioSessionControlPtr Control(const std::string& deviceId, const std::string& instanceId) {
        // This handler is there only because a manager is obtained by registering one.
        auto handler = MakeHandler<SessionNotification>();
        auto manager = Manager(deviceId, handler);
        auto [ok, controls] = helper->GetSessionControls(manager);
        // Removed again straight after the listing, so that no handler of this lookup stays behind
        // on the endpoint; the controls remain usable.
        helper->UnregisterStreamNotificationCallback(manager, handler);
        for (const auto& control : controls) {
            // The identifier is allocated by the call and freed here, and QueryInterface adds a
            // reference that has to be released. The match is therefore worked out first and acted
            // on only after both are given back.
            LPWSTR id = nullptr;
            IAudioSessionControl2* control2 = nullptr;
            control->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&control2));
            control2->GetSessionInstanceIdentifier(&id);
            // Widens the id character by character, which is right only for plain ASCII ids such
            // as those in this world.
            const bool match = std::wstring(id) == std::wstring(instanceId.begin(), instanceId.end());
            CoTaskMemFree(id);
            control2->Release();
            if (match) {
                return control;
            }
        }
        return nullptr;
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(MMApiHelperSessions, EachKindOfSessionIsReportedOrLeftOutWithItsCode) {
    // A session left out on purpose has S_OK and no record, so the code alone does not tell
    // whether there is one. Pid 4 is left out as s-pid4 but reported as s-shared-system, because
    // that session is shared between processes. The name "system" in small letters stands in where
    // the process is protected or has ended; "System" is the real image name of pid 4.
    const struct {
        const char* session;
        HRESULT code;
        bool reported;
        const char* name;
        std::uint32_t pid;
        bool active;
    } cases[] = {
        {"s-system", S_OK, false, "", 0, false},
        {"s-app", S_OK, true, "Talk.Client", 1000, true},
        {"s-inactive", S_OK, true, "Talk.Client", 1000, false},
        {"s-expired", S_OK, false, "", 0, false},
        {"s-pid4", S_OK, false, "", 0, false},
        {"s-pid0", S_OK, false, "", 0, false},
        {"s-shared", S_OK, true, "svchost", 1001, true},
        {"s-shared-system", S_OK, true, "System", 4, true},
        {"s-protected", S_OK, true, "system", 1002, true},
        {"s-ended", S_OK, true, "system", 1003, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        auto control = Control("spk", c.session);
        ASSERT_NE(control, nullptr);
        auto [code, info] = helper->GetSessionInfo("spk", control);
        EXPECT_EQ(code, c.code);
        ASSERT_EQ(info != nullptr, c.reported);
        if (info) {
            EXPECT_EQ(info->index, c.session);
            EXPECT_EQ(info->deviceIndex, "spk");
            EXPECT_EQ(info->clientAppId, c.name);
            EXPECT_EQ(info->clientAppName, c.name);
            EXPECT_EQ(info->clientPid, c.pid);
            // The client index and the pid list both repeat the one pid, the latter as text.
            EXPECT_EQ(info->clientIndex, c.pid);
            EXPECT_EQ(info->actualPids, std::to_string(c.pid));
            EXPECT_EQ(info->active, c.active);
            EXPECT_EQ(info->iconPath, "");
        }
    }
}

TEST_F(MMApiHelperSessions, ASharedSessionIsReportedAfterAWarning) {
    auto control = Control("spk", "s-shared");
    LogCapture log;
    // The result is ignored because only the warning matters here; the record of this session is
    // checked in the table above.
    helper->GetSessionInfo("spk", control);
    EXPECT_TRUE(log.Has("MMApiHelper::GetSessionInfo: GetProcessId returned shared process: 1001, sessionId: s-shared.",
                        spdlog::level::warn));
}

TEST_F(MMApiHelperSessions, ExecutableNamesAreThePathsStems) {
    // Only the last extension goes, so archive.tar.gz becomes archive.tar, and a dot at the start
    // of the name does not begin an extension. Both kinds of slash separate folders, and dots in a
    // folder name are ignored. The expected UTF-8 text is split in two literals because the c of
    // "cran" is a hexadecimal digit and would otherwise be read as part of the escape.
    const struct {
        const wchar_t* image;
        const char* name;
    } cases[] = {
        {L"C:\\Program Files\\Talk\\Talk.Client.exe", "Talk.Client"},
        {L"C:/Tools/meet.exe", "meet"},
        {L"C:\\dir.with.dots\\tool", "tool"},
        {L"C:\\Apps\\.hidden", ".hidden"},
        {L"C:\\Apps\\trailing.", "trailing"},
        {L"C:\\Apps\\..", ".."},
        {L"C:\\Apps\\.", "."},
        {L"C:\\Apps\\archive.tar.gz", "archive.tar"},
        {L"C:\\Apps\\\u00c9cran.exe", "\xc3\x89" "cran"},
    };
    auto control = Control("spk", "s-app");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives pid 1000 a new image while the control stays the same, so the name has to be read
        // afresh on each call.
        sim::AddProcess({1000, c.image, false});
        auto [code, info] = helper->GetSessionInfo("spk", control);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->clientAppId, c.name);
    }
}

TEST_F(MMApiHelperSessions, AnEndpointsActiveSessionsAreFetched) {
    LogCapture log;
    StreamInfoList streams;
    ASSERT_TRUE(helper->FetchDeviceStreamsById("mic", streams));
    // m-idle is inactive: it is left out of the list and appears only in the logged count.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams.front()->index, "m-call");
    EXPECT_EQ(streams.back()->clientAppName, "svchost");
    EXPECT_TRUE(log.Has("MMApiHelper::FetchDeviceStreamsById: deviceId: mic, active: 2, inactive: 1",
                        spdlog::level::info));

    StreamInfoList none;
    // An unknown endpoint is a failure, while a known one without sessions succeeds; the list is
    // empty in both cases.
    EXPECT_FALSE(helper->FetchDeviceStreamsById("unknown", none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(helper->FetchDeviceStreamsById("empty", none));
    EXPECT_TRUE(none.empty());
}

TEST_F(MMApiHelperSessions, ASessionOfAGoneEndpointIsInvalidated) {
    auto control = Control("spk", "s-app");
    // The control was fetched before the endpoint went away, as happens when a device is unplugged
    // while its sessions are held.
    sim::RemoveEndpoint(L"spk");
    auto [code, info] = helper->GetSessionInfo("spk", control);
    // The code is AUDCLNT_E_DEVICE_INVALIDATED. HRESULT is signed, so it is cast before being
    // compared with the unsigned constant.
    EXPECT_EQ(static_cast<std::uint32_t>(code), 0x88890004u);
    EXPECT_EQ(info, nullptr);
}

TEST_F(MMApiHelperSessions, AFailedListingOrStateIsReportedAndTheRestGoesOn) {
    auto handler = MakeHandler<SessionNotification>();
    auto manager = Manager("mic", handler);
    // Fails only the session at index 1, so two of the three on mic are left and the listing still
    // succeeds.
    sim::FailComCall("IAudioSessionEnumerator::GetSession:1", E_FAIL);
    auto [ok, controls] = helper->GetSessionControls(manager);
    EXPECT_TRUE(ok);
    EXPECT_EQ(controls.size(), 2u);
    sim::FailComCall("IAudioSessionControl::GetState", E_FAIL);
    // The first session is active in the world, but a state that cannot be read counts as not
    // active.
    EXPECT_FALSE(helper->IsSessionActive(controls.front()));
    auto [code, info] = helper->GetSessionInfo("mic", controls.front());
    // Unlike a session left out on purpose, a failed read passes its error code on.
    EXPECT_EQ(code, E_FAIL);
    EXPECT_EQ(info, nullptr);
    sim::FailComCall("IAudioSessionManager2::GetSessionEnumerator", E_FAIL);
    StreamInfoList streams;
    EXPECT_FALSE(helper->FetchDeviceStreamsById("mic", streams));
    EXPECT_FALSE(helper->GetSessionControls(manager).first);
    // Unregistering still works with all three faults set.
    EXPECT_TRUE(helper->UnregisterStreamNotificationCallback(manager, handler));
}

TEST_F(MMApiHelperSessions, HandlersHearNewSessionsAndStateChangesUntilUnregistered) {
    auto creations = MakeHandler<SessionNotification>();
    EXPECT_EQ(helper->RegisterAudioStreamNotificationCallback(nullptr, creations), nullptr);
    auto manager = Manager("empty", creations);
    ASSERT_NE(manager, nullptr);
    auto [ok, controls] = helper->GetSessionControls(manager);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(controls.empty());

    // The session starts inactive, so that the later change to active is a real transition for the
    // event handler to hear.
    ASSERT_TRUE(sim::AddSession(L"empty", {L"e-new", 1000, AudioSessionStateInactive, L"", false, false}));
    sim::WaitForNotifications();
    // Asserted before front() is used, which is undefined on an empty list.
    ASSERT_EQ(creations->Created().size(), 1u);
    const auto created = creations->Created().front();
    EXPECT_FALSE(helper->IsSessionActive(created));

    auto events = MakeHandler<SessionEvents>();
    ASSERT_TRUE(helper->RegisterForAudioStreamEvent(created, events));
    EXPECT_FALSE(helper->RegisterForAudioStreamEvent(created, nullptr));
    ASSERT_TRUE(sim::SetSessionState(L"empty", L"e-new", AudioSessionStateActive));
    sim::WaitForNotifications();
    // Exactly one state is expected: the handler was registered after the session was created and
    // hears only the later change.
    EXPECT_EQ(events->States(), std::vector<AudioSessionState>{AudioSessionStateActive});
    EXPECT_TRUE(helper->IsSessionActive(created));

    EXPECT_TRUE(helper->UnregisterFromAudioStreamEvent(created, events));
    EXPECT_EQ(sim::SessionEventHandlers(L"empty", L"e-new"), 0u);
    // Removing an event handler twice still gives true, and the count above shows that the first
    // call had already removed it.
    EXPECT_TRUE(helper->UnregisterFromAudioStreamEvent(created, events));
    EXPECT_TRUE(helper->UnregisterStreamNotificationCallback(manager, creations));
    EXPECT_EQ(sim::SessionNotificationHandlers(L"empty"), 0u);
    // Without a manager there is nothing to unregister from, and the result is false.
    EXPECT_FALSE(helper->UnregisterStreamNotificationCallback(nullptr, creations));
}

}  // namespace
