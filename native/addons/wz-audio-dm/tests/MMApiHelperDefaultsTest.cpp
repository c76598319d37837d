// The Core Audio helper's default endpoints (multimedia role only), the
// visibility of a disabled virtual endpoint, and the registration of the device
// notification client.
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::AudioDM::Testing::MakeHandler;
using Nivra::AudioDM::Testing::NotificationClient;
using Nivra::Testing::LogCapture;

// Runs the helper against a simulated machine and checks both its results and what reached the
// simulated Windows. For each test the helper is created, this world is loaded and the policy call
// list is emptied; the test then acts through the helper and reads the outcome back through the
// sim functions. Injected faults stay in force from one call to the next, so a test that needs
// normal behaviour again has to clear them.
constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk-a", "name": "Speakers (Realtek)", "flow": "render", "default": true },
    { "id": "spk-b", "name": "Headphones (USB)", "flow": "render" },
    { "id": "mic-nivra", "name": "Microphone (Nivra Audio)", "flow": "capture", "state": "disabled" },
    { "id": "spk-nivra", "name": "Speakers (Nivra Audio)", "flow": "render" }
  ]
})json";

class MMApiHelperDefaults : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
        // The tests compare the number of policy calls with exact counts, so the list has to start
        // empty.
        sim::ClearPolicyCalls();
    }

    // Initialised when the fixture is constructed, which is before SetUp, so the helper exists
    // before the world does and has to look endpoints up when it is asked.
    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(MMApiHelperDefaults, SettingADefaultIsOnePolicyCallForTheMultimediaRole) {
    ASSERT_TRUE(helper->SetDefaultSpeaker("spk-b"));
    const auto calls = sim::PolicyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "SetDefaultEndpoint");
    EXPECT_EQ(calls[0].id, L"spk-b");
    EXPECT_EQ(calls[0].argument, eMultimedia);
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eMultimedia), L"spk-b");
    // spk-a is the world's default endpoint. Only the multimedia role may move to spk-b, so the
    // other two roles still name spk-a.
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eConsole), L"spk-a");
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eCommunications), L"spk-a");

    std::string id = "before";
    ASSERT_TRUE(helper->FetchDefaultDevice(AudioDeviceType::Speaker, id));
    EXPECT_EQ(id, "spk-b");
}

TEST_F(MMApiHelperDefaults, TheIdGoesToWindowsUncheckedAndAnUnknownOneFails) {
    // A capture endpoint passed as a speaker is Windows' to judge.
    sim::SetEndpointState(L"mic-nivra", DEVICE_STATE_ACTIVE);
    // The call carries an id and no data flow, so the capture default moves although the speaker
    // setter was used.
    EXPECT_TRUE(helper->SetDefaultSpeaker("mic-nivra"));
    EXPECT_EQ(sim::DefaultEndpoint(eCapture, eMultimedia), L"mic-nivra");
    LogCapture log;
    EXPECT_FALSE(helper->SetDefaultMicrophone("unknown"));
    EXPECT_TRUE(log.Has("MMApiHelper::SetDefaultAudioDevice: SetDefaultEndpoint failed. devId: unknown.",
                        spdlog::level::err));
    const auto calls = sim::PolicyCalls();
    // The rejected call for the unknown id is recorded too, which makes two.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, L"mic-nivra");
    EXPECT_EQ(calls[0].argument, eMultimedia);
}

TEST_F(MMApiHelperDefaults, WithoutADefaultMicrophoneTheCallersIdStays) {
    std::string id = "kept";
    EXPECT_FALSE(helper->FetchDefaultDevice(AudioDeviceType::Microphone, id));
    EXPECT_EQ(id, "kept");
}

TEST_F(MMApiHelperDefaults, ADisabledEndpointIsMadeVisibleOnceAndAnActiveOneLeftAlone) {
    // The world gives spk-nivra no state, so it is active already. False here means that nothing
    // was changed, not that a call failed.
    EXPECT_FALSE(helper->SetNivraDeviceEnabled(AudioDeviceType::Speaker, "spk-nivra"));
    EXPECT_TRUE(sim::PolicyCalls().empty());

    ASSERT_TRUE(helper->SetNivraDeviceEnabled(AudioDeviceType::Microphone, "mic-nivra"));
    const auto calls = sim::PolicyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "SetEndpointVisibility");
    EXPECT_EQ(calls[0].id, L"mic-nivra");
    EXPECT_EQ(calls[0].argument, TRUE);
    DeviceMap microphones;
    ASSERT_TRUE(helper->GetMicrophoneDevices(microphones));
    EXPECT_EQ(microphones.at("mic-nivra")->deviceState, DeviceState::Active);

    EXPECT_FALSE(helper->SetNivraDeviceEnabled(AudioDeviceType::Microphone, "unknown"));
}

TEST_F(MMApiHelperDefaults, APolicyFailureIsAFalseResult) {
    sim::FailComCall("IPolicyConfig::SetEndpointVisibility", E_ACCESSDENIED);
    EXPECT_FALSE(helper->SetNivraDeviceEnabled(AudioDeviceType::Microphone, "mic-nivra"));
    // The first fault is still set; this one stops the helper earlier, at creating the COM object.
    sim::FailComCall("CoCreateInstance", REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(helper->SetDefaultSpeaker("spk-b"));
    sim::ClearApiFailures();
    EXPECT_EQ(sim::DefaultEndpoint(eRender, eMultimedia), L"spk-a");
}

TEST_F(MMApiHelperDefaults, TheNotificationClientHearsTheMultimediaDefaultChange) {
    EXPECT_EQ(helper->RegisterEndpointNotificationCallback(nullptr), nullptr);
    EXPECT_FALSE(helper->UnregisterEndpointNotificationCallback(MakeHandler<NotificationClient>(), nullptr));

    auto client = MakeHandler<NotificationClient>();
    // The returned enumerator belongs to this registration and must be kept, because unregistering
    // needs the same pair of client and enumerator.
    auto enumerator = helper->RegisterEndpointNotificationCallback(client);
    ASSERT_NE(enumerator, nullptr);
    ASSERT_TRUE(helper->SetDefaultSpeaker("spk-b"));
    sim::WaitForNotifications();
    const auto changes = client->Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].flow, eRender);
    EXPECT_EQ(changes[0].role, eMultimedia);
    EXPECT_EQ(changes[0].id, L"spk-b");

    EXPECT_TRUE(helper->UnregisterEndpointNotificationCallback(client, enumerator));
    // The client is already gone from that enumerator, so a second removal fails.
    EXPECT_FALSE(helper->UnregisterEndpointNotificationCallback(client, enumerator));
    ASSERT_TRUE(helper->SetDefaultSpeaker("spk-a"));
    // Waiting matters for an absence as well: without it a late notification could arrive after
    // the count was checked.
    sim::WaitForNotifications();
    EXPECT_EQ(client->Changes().size(), 1u);
}

}  // namespace
