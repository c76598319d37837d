// The endpoint notification client: which notifications become which device and
// default-device events, and its COM contract.
#include "win/MMNotificationHandler.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Nivra::AudioDM;
using Nivra::Testing::LogCapture;
using DeviceEvent = IMMNotificationHandler::DeviceEvent;

// The tests call the COM methods directly, without a device enumerator. The callbacks run inside
// those calls, so the vectors can be checked as soon as a call returns.
class MMNotificationHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both callbacks capture the fixture and append in order of arrival, which lets the tests
        // compare order as well as content.
        handler->SetDeviceEventCallback(
            [this](DeviceEvent event, const std::string& id) { deviceEvents.emplace_back(event, id); });
        handler->SetDefaultDeviceCallback(
            [this](AudioDeviceType type, const std::string& id) { defaultEvents.emplace_back(type, id); });
    }

    std::shared_ptr<MMNotificationHandler> handler = MMNotificationHandler::Create();
    std::vector<std::pair<DeviceEvent, std::string>> deviceEvents;
    std::vector<std::pair<AudioDeviceType, std::string>> defaultEvents;
};

TEST_F(MMNotificationHandlerTest, DeviceNotificationsBecomeDeviceEvents) {
    LogCapture log;
    // The id arrives as UTF-16 and leaves as UTF-8: the single unit U+00E9 becomes the two bytes
    // C3 A9, both in the log and in the event.
    EXPECT_EQ(handler->OnDeviceAdded(L"dev-\u00e9"), S_OK);
    EXPECT_TRUE(log.Has("MMNotificationHandler::OnDeviceAdded: id: dev-\xc3\xa9", spdlog::level::info));
    EXPECT_EQ(handler->OnDeviceRemoved(L"dev"), S_OK);
    const PROPERTYKEY key{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
    EXPECT_EQ(handler->OnPropertyValueChanged(L"unlisted", key), S_OK);
    // A property key is logged as its GUID in lower case and braces, then a # and the decimal
    // property number. The key is not passed to the callback, which gets only the event and the
    // id.
    EXPECT_TRUE(log.Has("MMNotificationHandler::OnPropertyValueChanged: deviceId: unlisted, property: "
                        "{a45c254e-df1c-4efd-8020-67d146a850e0}#14",
                        spdlog::level::debug));
    const std::vector<std::pair<DeviceEvent, std::string>> expected{
        {DeviceEvent::Added, "dev-\xc3\xa9"}, {DeviceEvent::Removed, "dev"}, {DeviceEvent::Changed, "unlisted"}};
    EXPECT_EQ(deviceEvents, expected);
}

TEST_F(MMNotificationHandlerTest, StateChangesAreArrivalsOrRemovals) {
    // One row per state. A null name marks the row that takes the error path. Its value 3 is
    // DEVICE_STATE_ACTIVE (1) combined with DEVICE_STATE_DISABLED (2), which matches no single
    // state and so yields S_FALSE and no event.
    const struct {
        DWORD state;
        const char* name;
        HRESULT result;
        std::vector<DeviceEvent> events;
    } cases[] = {
        {DEVICE_STATE_ACTIVE, "ACTIVE", S_OK, {DeviceEvent::Added}},
        {DEVICE_STATE_DISABLED, "DISABLED", S_OK, {DeviceEvent::Removed}},
        {DEVICE_STATE_NOTPRESENT, "NOTPRESENT", S_OK, {DeviceEvent::Removed}},
        {DEVICE_STATE_UNPLUGGED, "UNPLUGGED", S_OK, {DeviceEvent::Removed}},
        {3, nullptr, S_FALSE, {}},
    };
    for (const auto& c : cases) {
        // The trace adds the state value to a failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(c.state);
        // The event vector belongs to the fixture and is shared by the rows. Without the clear, a
        // row would also see the events of the rows before it.
        deviceEvents.clear();
        LogCapture log;
        EXPECT_EQ(handler->OnDeviceStateChanged(L"dev", c.state), c.result);
        std::vector<DeviceEvent> events;
        // Only the kind of event is compared here, because every row uses the same id.
        for (const auto& [event, id] : deviceEvents) {
            events.push_back(event);
        }
        EXPECT_EQ(events, c.events);
        if (c.name != nullptr) {
            EXPECT_TRUE(log.Has(std::string("MMNotificationHandler::OnDeviceStateChanged: deviceId: dev, newState: ") +
                                c.name, spdlog::level::info));
        } else {
            EXPECT_TRUE(log.Has("MMNotificationHandler::OnDeviceStateChanged: Wrong event: deviceId: dev, newState N/A",
                                spdlog::level::err));
        }
    }
}

TEST_F(MMNotificationHandlerTest, DefaultChangesOfTheConsoleRoleAreOnlyLogged) {
    LogCapture log;
    // The result is S_OK even though the change goes no further than the log.
    EXPECT_EQ(handler->OnDefaultDeviceChanged(eCapture, eConsole, L"mic"), S_OK);
    EXPECT_TRUE(log.Has("MMNotificationHandler::OnDefaultDeviceChanged: New default device: id: mic, flow: eCapture, "
                        "role: eConsole", spdlog::level::info));
    EXPECT_TRUE(defaultEvents.empty());
    // Multimedia and communications changes are both passed on. The callback receives only a type
    // and an id, so its receiver cannot tell the two roles apart.
    handler->OnDefaultDeviceChanged(eCapture, eMultimedia, L"mic");
    handler->OnDefaultDeviceChanged(eRender, eCommunications, L"spk");
    // The flow eAll is neither capture nor render. It is logged as unknown, yet the event goes out
    // as a speaker.
    handler->OnDefaultDeviceChanged(eAll, eCommunications, L"both");
    EXPECT_TRUE(log.Has("MMNotificationHandler::OnDefaultDeviceChanged: New default device: id: both, flow: unknown, "
                        "role: eCommunications", spdlog::level::info));
    // Three of the four calls appear, in call order. The console one is missing.
    const std::vector<std::pair<AudioDeviceType, std::string>> expected{{AudioDeviceType::Microphone, "mic"},
                                                                        {AudioDeviceType::Speaker, "spk"},
                                                                        {AudioDeviceType::Speaker, "both"}};
    EXPECT_EQ(defaultEvents, expected);
}

TEST_F(MMNotificationHandlerTest, ANullIdReachesNoCallback) {
    LogCapture log;
    const PROPERTYKEY key{};
    // S_FALSE is a success code in COM, so a caller that tests with SUCCEEDED does not see the
    // refusal. Only the exact value shows it.
    EXPECT_EQ(handler->OnDeviceAdded(nullptr), S_FALSE);
    EXPECT_EQ(handler->OnDeviceRemoved(nullptr), S_FALSE);
    // The state itself is valid, so the missing id is the only reason for S_FALSE.
    EXPECT_EQ(handler->OnDeviceStateChanged(nullptr, DEVICE_STATE_ACTIVE), S_FALSE);
    EXPECT_EQ(handler->OnPropertyValueChanged(nullptr, key), S_FALSE);
    EXPECT_EQ(handler->OnDefaultDeviceChanged(eRender, eMultimedia, nullptr), S_FALSE);
    EXPECT_TRUE(deviceEvents.empty());
    EXPECT_TRUE(defaultEvents.empty());
    // Each method logs the refusal under its own name, so five separate lines are expected.
    for (const char* name : {"OnDeviceAdded", "OnDeviceRemoved", "OnDeviceStateChanged", "OnPropertyValueChanged",
                             "OnDefaultDeviceChanged"}) {
        EXPECT_TRUE(log.Has(std::string("MMNotificationHandler::") + name + ": deviceId is NULL.", spdlog::level::err));
    }
}

// The object is owned by a shared pointer and also keeps a COM reference count. Each successful
// query here is paired with one Release, and the count never drops to zero while the shared
// pointer is in use.
TEST(MMNotificationHandler, AnswersItsOwnInterfacesAndCountsReferences) {
    auto handler = MMNotificationHandler::Create();
    void* object = nullptr;
    EXPECT_EQ(handler->QueryInterface(__uuidof(IMMNotificationClient), &object), S_OK);
    EXPECT_EQ(object, static_cast<IMMNotificationClient*>(handler.get()));
    // Release returns the remaining count. The object starts at one, the query raises it to two
    // and this call brings it back to one.
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), &object), S_OK);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->QueryInterface(__uuidof(IMMDeviceEnumerator), &object), E_NOINTERFACE);
    // The variable still held the pointer from the IUnknown query, so null here proves that the
    // failed query wrote to it.
    EXPECT_EQ(object, nullptr);
    // Without callbacks notifications are only logged.
    EXPECT_EQ(handler->OnDeviceAdded(L"dev"), S_OK);
}

}  // namespace
