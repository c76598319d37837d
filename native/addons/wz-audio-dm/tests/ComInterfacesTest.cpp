// The notification objects answer QueryInterface for the interface ids that
// Windows asks for: IUnknown and their own notification interface, nothing else.
#include "DeviceSettingsAdjuster.h"
#include "win/AudioEndpointVolumeCallbackHandler.h"
#include "win/AudioSessionEventsHandler.h"
#include "win/AudioSessionEventsHandlerFactory.h"
#include "win/AudioSessionNotificationHandler.h"
#include "win/MMApiHelper.h"
#include "win/MMNotificationHandler.h"

#include "SimulatedMachine.h"
#include "TestComObjects.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::ReportedSession;
using Nivra::AudioDM::Testing::SimulatedMachine;

// The identifiers as Windows defines them.
constexpr const wchar_t* kIUnknown = L"{00000000-0000-0000-C000-000000000046}";
constexpr const wchar_t* kIMMNotificationClient = L"{7991EEC9-7E89-4D85-8390-6C703CEC60C0}";
constexpr const wchar_t* kIAudioSessionNotification = L"{641DD20B-4D41-49CC-ABA3-174B9477BB08}";
constexpr const wchar_t* kIAudioSessionEvents = L"{24918ACC-64B3-37C1-8CA9-74A66E9957A8}";
constexpr const wchar_t* kIAudioEndpointVolumeCallback = L"{657804FA-D6AD-4496-8A60-352752AF4F89}";

IID Id(const wchar_t* text) {
    IID id{};
    EXPECT_EQ(CLSIDFromString(text, &id), S_OK) << "bad id in the test";
    return id;
}

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk", "name": "Speakers (Realtek)", "flow": "render", "sessions": [
      { "instanceId": "s-app", "pid": 1000, "state": "active" }
    ] }
  ],
  "processes": [ { "pid": 1000, "image": "C:\\Apps\\Talk.exe" } ]
})json";

class ComInterfacesTest : public SimulatedMachine {
protected:
    void SetUp() override { LoadWorld(kWorld); }

    // Asks the object for every id: its own (and IUnknown) give it, the others nothing.
    void ExpectAnswers(IUnknown& object, void* own, const wchar_t* ownId) {
        for (const wchar_t* text : {kIUnknown, kIMMNotificationClient, kIAudioSessionNotification,
                                    kIAudioSessionEvents, kIAudioEndpointVolumeCallback}) {
            SCOPED_TRACE(std::string(text, text + std::wcslen(text)));
            const bool answers = text == kIUnknown || std::wstring(text) == ownId;
            void* got = reinterpret_cast<void*>(1);
            ASSERT_EQ(object.QueryInterface(Id(text), &got), answers ? S_OK : E_NOINTERFACE);
            if (answers) {
                EXPECT_EQ(got, own);
                // The answer holds a reference of its own.
                EXPECT_EQ(object.Release(), 1u);
            } else {
                EXPECT_EQ(got, nullptr);
            }
        }
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
};

TEST_F(ComInterfacesTest, DeviceNotifications) {
    auto handler = MMNotificationHandler::Create();
    ExpectAnswers(*handler, static_cast<IMMNotificationClient*>(handler.get()), kIMMNotificationClient);
}

TEST_F(ComInterfacesTest, SessionNotifications) {
    auto handler = AudioSessionNotificationHandler::Create(
        AudioDeviceType::Speaker, "spk", helper, std::make_shared<AudioSessionEventsHandlerFactory>(), {}, {});
    ExpectAnswers(*handler, static_cast<IAudioSessionNotification*>(handler.get()), kIAudioSessionNotification);
}

TEST_F(ComInterfacesTest, SessionEvents) {
    auto control = ReportedSession(*helper, "spk", "s-app");
    ASSERT_NE(control, nullptr);
    auto handler = AudioSessionEventsHandler::Create(control, helper, helper->GetSessionInfo("spk", control).second);
    ASSERT_NE(handler, nullptr);
    ExpectAnswers(*handler, static_cast<IAudioSessionEvents*>(handler.get()), kIAudioSessionEvents);
}

TEST_F(ComInterfacesTest, EndpointVolumeNotifications) {
    auto handler = AudioEndpointVolumeCallbackHandler::Create(AudioDeviceType::Speaker, "spk", helper,
                                                              DeviceSettingsAdjuster::Create(helper),
                                                              std::make_shared<VolumeQueueInvoke>());
    ExpectAnswers(*handler, static_cast<IAudioEndpointVolumeCallback*>(handler.get()), kIAudioEndpointVolumeCallback);
}

}  // namespace
