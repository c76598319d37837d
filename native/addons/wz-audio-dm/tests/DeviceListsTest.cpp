// The device lists of both types and the default endpoints: which new lists go
// out, in which form, and what a default change sets and remembers.
#include "DefaultDevice.h"
#include "DeviceContainer.h"
#include "DeviceManager.h"
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;

std::shared_ptr<DeviceInfo> Device(const std::string& id, DeviceState state = DeviceState::Active,
                                   bool isNivra = false) {
    auto device = std::make_shared<DeviceInfo>();
    device->id = id;
    device->name = "name of " + id;
    device->deviceState = state;
    device->isNivra = isNivra;
    return device;
}

// What the container sent, one entry per call.
struct Sent {
    std::vector<std::pair<AudioDeviceType, std::vector<AudioDeviceInfo>>> lists;
    DeviceListChangeCallback Callback() {
        return [this](AudioDeviceType type, const std::vector<AudioDeviceInfo>& list) {
            lists.emplace_back(type, list);
        };
    }
    std::vector<std::string> LastIds() const {
        std::vector<std::string> ids;
        for (const auto& info : lists.back().second) {
            ids.push_back(info.id);
        }
        return ids;
    }
};

TEST(DeviceContainer, OnlyAChangedListGoesOut) {
    auto container = DeviceContainer::Create(AudioDeviceType::Speaker);
    Sent sent;
    ASSERT_TRUE(container->SetDeviceListChangeCallback(sent.Callback()));

    // Nothing against nothing is no change.
    container->HandleDeviceListChanges({});
    EXPECT_TRUE(sent.lists.empty());

    const DeviceMap base{{"b", Device("b")}, {"a", Device("a")}};
    container->HandleDeviceListChanges(base);
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0].first, AudioDeviceType::Speaker);
    EXPECT_EQ(sent.LastIds(), (std::vector<std::string>{"a", "b"}));

    // The caller's records are copied: changing them afterwards changes nothing.
    base.at("a")->isMuted = true;
    container->HandleDeviceListChanges({{"a", Device("a")}, {"b", Device("b")}});
    EXPECT_EQ(sent.lists.size(), 1u);

    const struct {
        const char* what;
        void (*change)(DeviceMap&);
    } changes[] = {
        {"mute", [](DeviceMap& m) { m["a"]->isMuted = true; }},
        {"default", [](DeviceMap& m) { m["b"]->isDefault = true; }},
        {"state", [](DeviceMap& m) { m["b"]->deviceState = DeviceState::Disabled; }},
        {"virtual flag", [](DeviceMap& m) { m["a"]->isNivra = true; }},
        {"bus", [](DeviceMap& m) { m["a"]->bus = "USB"; }},
        {"a device went", [](DeviceMap& m) { m.erase("b"); }},
        {"a device came", [](DeviceMap& m) { m["c"] = Device("c"); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        container->HandleDeviceListChanges({{"a", Device("a")}, {"b", Device("b")}});
        sent.lists.clear();
        DeviceMap changed{{"a", Device("a")}, {"b", Device("b")}};
        c.change(changed);
        container->HandleDeviceListChanges(changed);
        EXPECT_EQ(sent.lists.size(), 1u);
    }
}

TEST(DeviceContainer, InactiveDevicesAreComparedButOnlyVirtualOnesSent) {
    auto container = DeviceContainer::Create(AudioDeviceType::Microphone);
    Sent sent;
    container->SetDeviceListChangeCallback(sent.Callback());
    LogCapture log;
    container->HandleDeviceListChanges({{"on", Device("on")},
                                        {"off", Device("off", DeviceState::Disabled)},
                                        {"nivra", Device("nivra", DeviceState::Inactive, true)}});
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.LastIds(), (std::vector<std::string>{"nivra", "on"}));
    EXPECT_TRUE(sent.lists[0].second[0].isNivra);
    EXPECT_FALSE(sent.lists[0].second[0].isDisabled);
    EXPECT_TRUE(log.Has("DeviceContainer::TriggerDeviceListChange: type: 0, count: 2\n" +
                            [&] {
                                std::ostringstream text;
                                text << sent.lists[0].second[0] << "\n" << sent.lists[0].second[1];
                                return text.str();
                            }(),
                        spdlog::level::info));

    // The inactive ordinary device takes part in the comparison.
    container->HandleDeviceListChanges({{"on", Device("on")},
                                        {"off", Device("off", DeviceState::Inactive)},
                                        {"nivra", Device("nivra", DeviceState::Inactive, true)}});
    EXPECT_EQ(sent.lists.size(), 2u);
    container->HandleDeviceListChanges({{"on", Device("on")},
                                        {"off", Device("off", DeviceState::Inactive)},
                                        {"nivra", Device("nivra", DeviceState::Inactive, true)}});
    EXPECT_EQ(sent.lists.size(), 2u);
    EXPECT_TRUE(log.Has("DeviceContainer::HandleDeviceListChanges: type: 0, no changes", spdlog::level::info));
}

TEST(DeviceContainer, ANewCallbackGetsTheWholeListAgain) {
    auto container = DeviceContainer::Create(AudioDeviceType::Speaker);
    Sent first;
    container->SetDeviceListChangeCallback(first.Callback());
    container->HandleDeviceListChanges({{"a", Device("a")}});
    Sent second;
    container->SetDeviceListChangeCallback(second.Callback());
    container->HandleDeviceListChanges({{"a", Device("a")}});
    EXPECT_EQ(first.lists.size(), 1u);
    EXPECT_EQ(second.lists.size(), 1u);
}

TEST(DeviceContainer, DevicesAreLookedUpByTheirExactId) {
    auto container = DeviceContainer::Create(AudioDeviceType::Speaker);
    EXPECT_FALSE(container->HasNivraDevice());
    auto listed = Device("Spk-1");
    listed->sampleRate = 44100;
    container->HandleDeviceListChanges({{"Spk-1", listed}, {"n", Device("n", DeviceState::Disabled, true)}});
    EXPECT_TRUE(container->HasNivraDevice());

    DeviceInfo out;
    out.name = "untouched";
    EXPECT_FALSE(container->GetDevice("spk-1", out));
    EXPECT_EQ(out.name, "untouched");
    ASSERT_TRUE(container->GetDevice("Spk-1", out));
    EXPECT_EQ(out, *listed);
}

TEST(DeviceContainer, PrintsItsDevicesOrTheBusyLock) {
    auto container = DeviceContainer::Create(AudioDeviceType::Speaker);
    container->HandleDeviceListChanges({{"a", Device("a")}});
    std::ostringstream expected;
    expected << "\n--- DeviceContainer ---\nDeviceType: SPeaker\nDevices ...\n" << *Device("a") << "\n";
    std::ostringstream printed;
    container->Print(printed);
    EXPECT_EQ(printed.str(), expected.str());

    // A callback runs with the locks held: a print from inside it must not wait.
    std::ostringstream inside;
    container->SetDeviceListChangeCallback(
        [&](AudioDeviceType, const std::vector<AudioDeviceInfo>&) { container->Print(inside); });
    container->HandleDeviceListChanges({{"a", Device("a")}});
    EXPECT_EQ(inside.str(),
              "\n--- DeviceContainer ---\nDeviceType: SPeaker\nCould not lock the mutex to get the devices\n");
}

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "spk-a", "name": "Speakers (Realtek)", "flow": "render", "default": true },
    { "id": "mic-a", "name": "Microphone (USB)", "flow": "capture", "default": true },
    { "id": "mic-b", "name": "Headset Microphone (USB)", "flow": "capture" }
  ]
})json";

class DeviceManagerTest : public SimulatedMachine {
protected:
    void SetUp() override {
        LoadWorld(kWorld);
        sim::ClearPolicyCalls();
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
    std::shared_ptr<DeviceContainer> mics = DeviceContainer::Create(AudioDeviceType::Microphone);
    std::shared_ptr<DeviceContainer> speakers = DeviceContainer::Create(AudioDeviceType::Speaker);
    std::shared_ptr<DefaultDevice> defaults = DefaultDevice::Create(helper);
    std::shared_ptr<DeviceManager> manager = DeviceManager::Create(defaults, mics, speakers);
};

TEST_F(DeviceManagerTest, MissingPartsAreRefused) {
    LogCapture log;
    EXPECT_EQ(DefaultDevice::Create(nullptr), nullptr);
    EXPECT_TRUE(log.Has("DefaultDevice::Create. audioApiHelper is null", spdlog::level::err));
    EXPECT_EQ(DeviceManager::Create(defaults, mics, nullptr), nullptr);
    EXPECT_EQ(DeviceManager::Create(nullptr, mics, speakers), nullptr);
    EXPECT_TRUE(log.Has("DeviceManager::Create: defaultDevice, micDeviceContainer or spkDeviceContainer are empty",
                        spdlog::level::err));
}

TEST_F(DeviceManagerTest, ListsAndLookupsGoToTheContainerOfTheType) {
    Sent sent;
    ASSERT_EQ(manager->Init(sent.Callback()), AudioDMErr::NoError);
    DeviceMap micList;
    ASSERT_TRUE(helper->GetMicrophoneDevices(micList));
    manager->HandleDeviceListChanges(AudioDeviceType::Microphone, micList);
    ASSERT_EQ(sent.lists.size(), 1u);
    EXPECT_EQ(sent.lists[0].first, AudioDeviceType::Microphone);
    EXPECT_EQ(sent.LastIds(), (std::vector<std::string>{"mic-a", "mic-b"}));

    DeviceInfo working;
    EXPECT_EQ(manager->GetWorkingDevice(AudioDeviceType::Microphone, "mic-b", working), AudioDMErr::NoError);
    EXPECT_EQ(working.name, "Headset Microphone (USB)");
    LogCapture log;
    EXPECT_EQ(manager->GetWorkingDevice(AudioDeviceType::Speaker, "mic-b", working), AudioDMErr::DeviceError);
    EXPECT_TRUE(log.Has("DeviceManager::GetWorkingDevice: Unable to find working device in device list. deviceId: mic-b",
                        spdlog::level::err));
}

TEST_F(DeviceManagerTest, ADefaultIsSetAsGivenAndRememberedOnlyWhenWindowsTookIt) {
    // A microphone's id for the speaker type goes to Windows unchanged.
    EXPECT_EQ(manager->SetDefaultDevice(AudioDeviceType::Speaker, "mic-b"), AudioDMErr::NoError);
    EXPECT_EQ(manager->SetDefaultDevice(AudioDeviceType::Microphone, "mic-b"), AudioDMErr::NoError);
    EXPECT_EQ(sim::DefaultEndpoint(eCapture, eMultimedia), L"mic-b");
    ASSERT_EQ(sim::PolicyCalls().size(), 2u);

    LogCapture log;
    EXPECT_EQ(manager->SetDefaultDevice(AudioDeviceType::Microphone, "gone"), AudioDMErr::SetDefaultDeviceFailed);
    EXPECT_TRUE(log.Has("DeviceManager::SetDefaultDevice: Failed to set the default 0. deviceId: gone",
                        spdlog::level::err));

    std::ostringstream printed;
    manager->Print(printed);
    EXPECT_NE(printed.str().find("\n--- DeviceManager ---\n\n--- DeviceContainer ---\nDeviceType: Microphone\n"),
              std::string::npos);
    EXPECT_NE(printed.str().find("\n--- DefaultDevice ---\nDefault Mic: mic-b\nDefault Spk: mic-b\n"),
              std::string::npos);
}

}  // namespace
