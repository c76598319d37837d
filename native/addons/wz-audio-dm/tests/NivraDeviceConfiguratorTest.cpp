// The configurator over a recording bus: what each request sends, the load flags
// that make a disabled virtual endpoint visible again, and the codes it answers.
#include "NivraDeviceConfigurator.h"
#include "win/MMApiHelper.h"

#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;

// One recorded call. The defaulted comparison lets whole sequences be checked at once, including
// their order.
struct Request {
    std::string what;
    AudioDeviceType type;
    bool on;
    bool operator==(const Request&) const = default;
};

// Notes each request and sends nothing. The results for Initialize and presence can be set by a
// test, while the mode request has a fixed failure.
class RecordingBus : public INivraBUS {
public:
    AudioDMErr Initialize() override { return initializeResult; }
    // Type and flag have no meaning for a close. They are fixed so that it can take its place in
    // the same ordered list as the requests.
    void Uninitialize() override { requests.push_back({"close", AudioDeviceType::Speaker, false}); }
    AudioDMErr SetNivraAudioDevicePresence(AudioDeviceType type, bool present) override {
        requests.push_back({"presence", type, present});
        return presenceResult;
    }
    AudioDMErr SetNivraAudioDeviceVolumeControlMode(AudioDeviceType type, bool on) override {
        requests.push_back({"mode", type, on});
        // The constant failure gives the tests a distinctive code by which to see that the
        // configurator returns the bus's own answer.
        return AudioDMErr::SetVolumeControlModeFailed;
    }
    AudioDMErr initializeResult = AudioDMErr::NoError;
    AudioDMErr presenceResult = AudioDMErr::NoError;
    std::vector<Request> requests;
};

// The endpoint starts out disabled, the state from which the configurator is expected to bring it
// back.
constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic-nivra", "name": "Microphone (Nivra Audio)", "flow": "capture", "state": "disabled" }
  ]
})json";

class Configurator : public SimulatedMachine {
protected:
    void SetUp() override { LoadWorld(kWorld); }
    // Reads the state through a new helper, independent of the one the configurator uses. An
    // endpoint that is not listed counts as Inactive, which differs from both Active and Disabled,
    // so a lost endpoint fails the checks.
    DeviceState StateOf(const std::string& id) {
        DeviceMap devices;
        EXPECT_TRUE(MMApiHelper::Create()->GetMicrophoneDevices(devices));
        return devices.count(id) != 0 ? devices.at(id)->deviceState : DeviceState::Inactive;
    }
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    // Declared after the bus because members are initialised in order and the configurator takes
    // the bus pointer.
    std::shared_ptr<NivraDeviceConfigurator> configurator = NivraDeviceConfigurator::Create(MMApiHelper::Create(), bus);
};

TEST_F(Configurator, RequestsGoToTheBusWithTheirFlags) {
    EXPECT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Speaker, true), AudioDMErr::NoError);
    EXPECT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Microphone, false), AudioDMErr::NoError);
    // The mode is on for every value but 1; the bus's answer is passed on.
    EXPECT_EQ(configurator->SetVolumeControlMode(AudioDeviceType::Microphone, 1),
              AudioDMErr::SetVolumeControlModeFailed);
    // Values 0 and 2 both end up as on, as the recorded requests show. The results are ignored
    // because the bus gives the same answer each time.
    configurator->SetVolumeControlMode(AudioDeviceType::Microphone, 0);
    configurator->SetVolumeControlMode(AudioDeviceType::Speaker, 2);
    // Uninitialize unloads the microphone, then the speaker, and closes the bus last, since the
    // unload requests go through it. The microphone is unloaded again although it was already
    // switched off above.
    configurator->Uninitialize();
    const std::vector<Request> expected{
        {"presence", AudioDeviceType::Speaker, true},     {"presence", AudioDeviceType::Microphone, false},
        {"mode", AudioDeviceType::Microphone, false},     {"mode", AudioDeviceType::Microphone, true},
        {"mode", AudioDeviceType::Speaker, true},         {"presence", AudioDeviceType::Microphone, false},
        {"presence", AudioDeviceType::Speaker, false},    {"close", AudioDeviceType::Speaker, false},
    };
    EXPECT_EQ(bus->requests, expected);
}

TEST_F(Configurator, EveryPresenceFailureIsReportedAsPresenceOnFailed) {
    LogCapture log;
    bus->presenceResult = AudioDMErr::NivraDeviceNotAvailable;
    // The bus's own code is replaced here, unlike in SetVolumeControlMode, which returns it
    // unchanged. A failed unload gives the same code as a failed load.
    EXPECT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Microphone, true), AudioDMErr::SetPresenceOnFailed);
    EXPECT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Microphone, false),
              AudioDMErr::SetPresenceOnFailed);
    // The 0 is the numeric value of the microphone type.
    EXPECT_TRUE(log.Has("NivraDeviceConfigurator::ConfigureNivraDevice: SetNivraAudioDevicePresence failed for 0.",
                        spdlog::level::err));
    // A failed load is not watched for.
    EXPECT_TRUE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "mic-nivra", false));
    // The call above returned true without touching the endpoint, so true means that nothing
    // failed and not that something was enabled.
    EXPECT_EQ(StateOf("mic-nivra"), DeviceState::Disabled);
    configurator->Uninitialize();
    EXPECT_TRUE(log.Has("NivraDeviceConfigurator::Uninitialize. Failed to unload nivra mic", spdlog::level::warn));
    // The speaker is still tried after the microphone has failed, which is why both warnings
    // appear.
    EXPECT_TRUE(log.Has("NivraDeviceConfigurator::Uninitialize. Failed to unload nivra spk", spdlog::level::warn));
}

TEST_F(Configurator, ALoadedEndpointShownDisabledIsEnabledUntilListedOtherwise) {
    // Only a successful load starts the watch. From then on the last argument of EnableNivraDevice
    // tells whether the device list showed the endpoint as enabled.
    ASSERT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Microphone, true), AudioDMErr::NoError);
    EXPECT_TRUE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "mic-nivra", false));
    // Enabling does not end the watch. It lasts until a call reports the endpoint as enabled.
    EXPECT_EQ(StateOf("mic-nivra"), DeviceState::Active);
    // Still watched: the next list that shows it disabled enables it again.
    ASSERT_TRUE(sim::SetEndpointState(L"mic-nivra", DEVICE_STATE_DISABLED));
    EXPECT_TRUE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "mic-nivra", false));
    EXPECT_EQ(StateOf("mic-nivra"), DeviceState::Active);
    // Listed enabled: done until the next load.
    EXPECT_TRUE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "mic-nivra", true));
    ASSERT_TRUE(sim::SetEndpointState(L"mic-nivra", DEVICE_STATE_DISABLED));
    EXPECT_TRUE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "mic-nivra", false));
    // With the watch over, a disabled endpoint stays as it is, so a user who disables it later is
    // not overruled.
    EXPECT_EQ(StateOf("mic-nivra"), DeviceState::Disabled);
    // A failure to enable is reported.
    ASSERT_EQ(configurator->ConfigureNivraDevice(AudioDeviceType::Microphone, true), AudioDMErr::NoError);
    // The new load above is needed for this check. Without a running watch the call would return
    // true and never try to enable anything.
    EXPECT_FALSE(configurator->EnableNivraDevice(AudioDeviceType::Microphone, "no-such-endpoint", false));
}

TEST_F(Configurator, PrintsItsHeading) {
    std::ostringstream out;
    configurator->Print(out);
    EXPECT_EQ(out.str(), "\n--- NivraDeviceConfigurator ---\nNothing to print at this moment\n");
    // A configurator without a helper is not created. The caller gets null.
    EXPECT_EQ(NivraDeviceConfigurator::Create(nullptr, bus), nullptr);
}

}  // namespace
