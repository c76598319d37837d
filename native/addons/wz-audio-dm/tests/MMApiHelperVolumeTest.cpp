// The Core Audio helper's endpoint volume and mute: rounding of the level, the
// event context of each change as the volume callback sees it, and the lifetime
// of the volume objects.
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::AudioDM::Testing::MakeHandler;
using Nivra::AudioDM::Testing::VolumeCallback;
using Nivra::Testing::LogCapture;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "volume": 0.5235 },
    { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "volume": 0.52349 }
  ]
})json";

// The helper is a member and so exists before SetUp loads the world. Its calls therefore have to
// find endpoints by id when they are made, not when the helper is created.
class MMApiHelperVolume : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(MMApiHelperVolume, LevelsAreReadRoundedToThreeDecimals) {
    EXPECT_EQ(helper->GetDeviceVolumeScalarValue(AudioDeviceType::Speaker, "spk"), 0.524f);
    EXPECT_EQ(helper->GetDeviceVolumeScalarValue(AudioDeviceType::Microphone, "mic"), 0.523f);
    ASSERT_TRUE(sim::SetEndpointVolume(L"spk", 1.0f, false));
    EXPECT_EQ(helper->GetDeviceVolumeScalarValue(AudioDeviceType::Speaker, "spk"), 1.0f);
    // An unknown endpoint and a failing COM call both read as 0.0f, so a caller cannot tell either
    // from an endpoint whose level really is zero.
    EXPECT_EQ(helper->GetDeviceVolumeScalarValue(AudioDeviceType::Speaker, "unknown"), 0.0f);
    // The fault comes last because it would spoil the reads above. The base fixture's TearDown
    // clears it.
    sim::FailComCall("IAudioEndpointVolume::GetMasterVolumeLevelScalar", E_FAIL);
    EXPECT_EQ(helper->GetDeviceVolumeScalarValue(AudioDeviceType::Speaker, "spk"), 0.0f);
}

TEST_F(MMApiHelperVolume, ALevelOutsideTheRangeIsRefusedByWindows) {
    LogCapture log;
    EXPECT_FALSE(helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 1.5f, nullptr));
    EXPECT_TRUE(log.Has("MMApiHelper::SetDeviceVolume: Failed to set device volume value.", spdlog::level::err));
    // The simulator returns the stored level, not the helper's rounded one, so the untouched value
    // is 0.5235 here and not 0.524.
    EXPECT_EQ(sim::EndpointVolume(L"spk")->level, 0.5235f);
    EXPECT_TRUE(helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.25f, nullptr));
    // The scalar is logged next to the endpoint's decibel range. The two spaces before devId are
    // part of the text looked for.
    EXPECT_TRUE(log.Has("MMApiHelper::SetDeviceVolume: VolumeLevel: 0.25, minVolumeDB: -96, maxVolumeDB: 0, "
                        "incrementDB: 0.5,  devId: spk",
                        spdlog::level::info));
    EXPECT_FALSE(helper->SetDeviceVolume(AudioDeviceType::Speaker, "unknown", 0.25f, nullptr));
}

TEST_F(MMApiHelperVolume, VolumeChangesCarryTheCallersContextAndMuteChangesNone) {
    auto callback = MakeHandler<VolumeCallback>();
    // The returned volume object is what the registration hangs on. The same object and the same
    // callback are needed later to unregister.
    auto volume = helper->RegisterForAudioEndpointVolumeEvent("spk", callback);
    ASSERT_NE(volume, nullptr);
    const GUID context = GetAppContextGUID();
    ASSERT_TRUE(helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.75f, &context));
    ASSERT_TRUE(helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.5f, nullptr));
    ASSERT_TRUE(helper->ChangeDeviceMuteState(AudioDeviceType::Speaker, "spk", true));
    // The state it already has: success, and nothing changes.
    ASSERT_TRUE(helper->ChangeDeviceMuteState(AudioDeviceType::Speaker, "spk", true));
    // Notifications arrive apart from the calls that cause them, so the test waits for delivery
    // before it reads what was received.
    sim::WaitForNotifications();
    const auto received = callback->Received();
    // Four calls give three notifications: level 0.75, level 0.5 and the first mute. The repeated
    // mute adds none.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].context, context);
    EXPECT_EQ(received[0].level, 0.75f);
    // A null context pointer reaches the listener as GUID_NULL.
    EXPECT_EQ(received[1].context, GUID_NULL);
    // ChangeDeviceMuteState takes no context, so a listener cannot recognise the application's own
    // mute changes by comparing contexts.
    EXPECT_EQ(received[2].context, GUID_NULL);
    EXPECT_TRUE(received[2].muted);
    EXPECT_TRUE(sim::EndpointVolume(L"spk")->muted);

    EXPECT_TRUE(helper->UnregisterFromAudioEndpointVolumeEvent(volume, callback));
    EXPECT_EQ(sim::EndpointVolume(L"spk")->callbacks, 0u);
    // Windows' answer to a second unregistration is not the caller's concern.
    EXPECT_TRUE(helper->UnregisterFromAudioEndpointVolumeEvent(volume, callback));
    // This is a real change of state, so the count staying at three shows that the callback is
    // detached and not merely that nothing happened.
    ASSERT_TRUE(helper->ChangeDeviceMuteState(AudioDeviceType::Speaker, "spk", false));
    sim::WaitForNotifications();
    EXPECT_EQ(callback->Received().size(), 3u);
}

TEST_F(MMApiHelperVolume, RegistrationNeedsAnIdAHandlerAndAnActiveEndpoint) {
    auto callback = MakeHandler<VolumeCallback>();
    const long objects = sim::LiveComObjects();
    EXPECT_EQ(helper->RegisterForAudioEndpointVolumeEvent("", callback), nullptr);
    EXPECT_EQ(helper->RegisterForAudioEndpointVolumeEvent("spk", nullptr), nullptr);
    // Neither refusal of a missing argument leaves a COM object alive.
    EXPECT_EQ(sim::LiveComObjects(), objects);
    EXPECT_EQ(helper->RegisterForAudioEndpointVolumeEvent("unknown", callback), nullptr);
    // The endpoint still exists but is no longer active, which is enough for registration to
    // return null.
    sim::SetEndpointState(L"spk", DEVICE_STATE_DISABLED);
    EXPECT_EQ(helper->RegisterForAudioEndpointVolumeEvent("spk", callback), nullptr);
    // A null volume object is a failure, unlike a repeated unregistration with a real one, which
    // succeeds.
    EXPECT_FALSE(helper->UnregisterFromAudioEndpointVolumeEvent(nullptr, callback));
}

TEST_F(MMApiHelperVolume, RepeatedReadsAndWritesKeepNoVolumeObjects) {
    // The baseline is taken once the helper exists, so objects it holds for itself are included
    // and only growth caused by the loop would show.
    const long objects = sim::LiveComObjects();
    for (int i = 0; i < 5; ++i) {
        helper->GetDeviceVolumeScalarValue(AudioDeviceType::Speaker, "spk");
        // The levels run from 0 to 0.4, all within the accepted range, and the mute state
        // alternates, so the passes take the path of a real change.
        helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.1f * static_cast<float>(i), nullptr);
        helper->ChangeDeviceMuteState(AudioDeviceType::Speaker, "spk", i % 2 == 0);
    }
    EXPECT_EQ(sim::LiveComObjects(), objects);
}

TEST_F(MMApiHelperVolume, ThreadsShareOneHelperWhileNotificationsArrive) {
    auto callback = MakeHandler<VolumeCallback>();
    auto volume = helper->RegisterForAudioEndpointVolumeEvent("spk", callback);
    ASSERT_NE(volume, nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> listed{0};
    for (int t = 0; t < 4; ++t) {
        // The index t is copied because the loop variable changes and then ends while the threads
        // still run. Everything else is shared by reference and outlives the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                DeviceMap speakers;
                if (helper->GetSpeakerDevices(speakers) && speakers.count("spk") == 1) {
                    ++listed;
                }
                // Each pass writes its own level: thread 0 starts at 0.00 and thread 3 ends at (3
                // * 10 + 9) * 0.01 = 0.39.
                helper->SetDeviceVolume(AudioDeviceType::Speaker, "spk", 0.01f * static_cast<float>(t * 10 + i),
                                        nullptr);
                helper->ChangeDeviceMuteState(AudioDeviceType::Speaker, "spk", i % 2 == 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Waiting makes sense only after the joins, when no thread can cause further notifications.
    sim::WaitForNotifications();
    // Four threads with ten passes each must all have listed the speaker, so one failed listing
    // lowers the count.
    EXPECT_EQ(listed, 40);
    // The exact number depends on how the threads interleave, since setting a mute state the
    // endpoint already has notifies nobody.
    EXPECT_FALSE(callback->Received().empty());
    EXPECT_TRUE(helper->UnregisterFromAudioEndpointVolumeEvent(volume, callback));
}

TEST_F(MMApiHelperVolume, AMuteFailureIsAFalseResultWithItsCode) {
    LogCapture log;
    sim::FailComCall("IAudioEndpointVolume::SetMute", E_ACCESSDENIED);
    EXPECT_FALSE(helper->ChangeDeviceMuteState(AudioDeviceType::Microphone, "mic", true));
    // The logged code is E_ACCESSDENIED in hexadecimal. The message carries the name
    // SetDeviceMuteState although the call goes through ChangeDeviceMuteState.
    EXPECT_TRUE(log.Has("MMApiHelper::SetDeviceMuteState: Change device mute state failed. hr: 0x80070005.",
                        spdlog::level::err));
    EXPECT_FALSE(helper->ChangeDeviceMuteState(AudioDeviceType::Microphone, "unknown", true));
}

}  // namespace
