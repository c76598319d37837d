// The bus over the simulated machine's device interfaces: the virtual audio
// device's function driver of the machine, a bus driver of the test that counts
// its open handles, and a driver that never answers.
#include "NivraBUS.h"

#include "BusInterface.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>
#include <sim/DeviceInterfaces.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::CountingDriver;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;

constexpr const char* kAudioDeviceClass = "{BC22EC85-7A0E-4672-B89C-1948BB6D01BF}";
// The path ends in the same class GUID as above, in lower case. The constant is used both to add
// and to remove the interface, so the two stay in step.
constexpr const wchar_t* kHangingPath = L"\\\\?\\ROOT#HangingVad#0000#{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}";

// Keeps every control until it is cancelled.
class HangingDriver : public CountingDriver {
public:
    // The completion is stored under its request number and not called, so whoever waits for the
    // control runs into its timeout.
    void Control(std::uint64_t, std::uint64_t request, std::uint32_t, std::vector<std::uint8_t>, std::size_t,
                 Completion done) override {
        std::lock_guard lock(mutex);
        held.emplace(request, std::move(done));
    }
    void Cancel(std::uint64_t, std::uint64_t request) override {
        // The completion is moved out under the lock but called after the lock is released. Called
        // inside, it would deadlock if it led back into this driver, since the mutex is not
        // recursive.
        Completion done;
        {
            std::lock_guard lock(mutex);
            const auto found = held.find(request);
            // A request that is not held, for example one already cancelled, is ignored. A
            // completion therefore runs at most once and the counter counts real cancellations
            // only.
            if (found == held.end()) {
                return;
            }
            done = std::move(found->second);
            held.erase(found);
        }
        // The counter goes up before the completion runs, so a caller woken by the completion
        // already sees the new value.
        ++cancelled;
        // 995 is ERROR_OPERATION_ABORTED, the error Windows gives for cancelled I/O.
        done(995, {});
    }
    std::atomic<int> cancelled{0};

private:
    std::mutex mutex;
    std::map<std::uint64_t, Completion> held;
};

struct Sent {
    DWORD code;
    std::uint32_t input;
    bool operator==(const Sent&) const = default;
};

// Turns the simulator's record into pairs that can be compared. An input that is not exactly four
// bytes long stays 0, which matches none of the expected values and so fails the test.
std::vector<Sent> SentControls() {
    std::vector<Sent> sent;
    for (const auto& control : sim::VirtualDeviceControls()) {
        std::uint32_t input = 0;
        if (control.input.size() == sizeof(input)) {
            std::memcpy(&input, control.input.data(), sizeof(input));
        }
        sent.push_back({control.code, input});
    }
    return sent;
}

// The bus interface is added by each test and not by SetUp, because one test needs to start
// without it.
class NivraBus : public SimulatedMachine {
protected:
    void AddBus() { Nivra::AudioDM::Testing::AddBusInterface(busDriver); }
    // Both interfaces are removed whether or not the test added them. The base TearDown has to be
    // called here, since this override replaces it.
    void TearDown() override {
        Nivra::AudioDM::Testing::RemoveBusInterface();
        sim::RemoveDeviceInterface(kHangingPath);
        SimulatedMachine::TearDown();
    }
    std::shared_ptr<CountingDriver> busDriver = std::make_shared<CountingDriver>();
};

TEST_F(NivraBus, WithoutItsInterfacesNothingOpensAndEveryRequestIsRefused) {
    LogCapture log;
    NivraBUS bus;
    EXPECT_EQ(bus.Initialize(), AudioDMErr::DeviceError);
    // The bus is looked up before the audio device, so its message is the one that appears. The
    // spelling of the text is matched as it stands.
    EXPECT_TRUE(log.Has("NivraBUS::CreateBUSDevice: Could not find devise path.", spdlog::level::err));
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Speaker, true), AudioDMErr::NivraDeviceNotAvailable);
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(AudioDeviceType::Speaker, true),
              AudioDMErr::NivraDeviceNotAvailable);
    EXPECT_TRUE(log.Has("NivraBUS::SetVadPresence: Nivra Device is not available.", spdlog::level::err));

    // The bus alone: opened, then closed again when the audio device is missing.
    AddBus();
    // The same object can be initialised again after a failure.
    EXPECT_EQ(bus.Initialize(), AudioDMErr::DeviceError);
    EXPECT_TRUE(log.Has("NivraBUS::CreateAudioDevice: Could not find device path.", spdlog::level::err));
    EXPECT_EQ(busDriver->opened, 1);
    // One open and one close show that a half-finished Initialize leaves no bus handle behind.
    EXPECT_EQ(busDriver->closed, 1);
}

TEST_F(NivraBus, RequestsCarryTheirDeviceBitsAndUninitializeUnloadsBothOnce) {
    LoadWorld(R"json({ "endpoints": [], "virtualDevice": {} })json");
    AddBus();
    NivraBUS bus;
    ASSERT_EQ(bus.Initialize(), AudioDMErr::NoError);
    EXPECT_EQ(busDriver->opened, 1);
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Speaker, true), AudioDMErr::NoError);
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Microphone, false), AudioDMErr::NoError);
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(AudioDeviceType::Microphone, false), AudioDMErr::NoError);
    // A type value other than the two named ones is treated as the speaker, which the check of
    // eRender below and the input 9 in the list confirm.
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(static_cast<AudioDeviceType>(7), true), AudioDMErr::NoError);
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eRender));
    // The lower-level calls accept device bits up to 3. The value 4 is refused before anything is
    // sent, so it does not appear in the list below.
    EXPECT_EQ(bus.SetVadPresence(4, true), AudioDMErr::InvalidArgument);
    EXPECT_EQ(bus.SetVolumeControlMode(4, true), AudioDMErr::InvalidArgument);
    bus.Uninitialize();
    // The second call has nothing left to do: the list ends with a single unload and the bus is
    // closed once.
    bus.Uninitialize();
    // Bit 1 is the speaker, bit 2 the microphone and bit 8 means on. Speaker on is 1 + 8 = 9,
    // microphone off is 2, and the final unload of both is 1 + 2 = 3 without the on bit.
    const std::vector<Sent> expected{
        {IOCTL_NIVRA_VAD_SET_PRESENCE, 9}, {IOCTL_NIVRA_VAD_SET_PRESENCE, 2},
        {IOCTL_NIVRA_VAD_SET_VOLUME_CONTROL_MODE, 2}, {IOCTL_NIVRA_VAD_SET_VOLUME_CONTROL_MODE, 9},
        {IOCTL_NIVRA_VAD_SET_PRESENCE, 3},
    };
    EXPECT_EQ(SentControls(), expected);
    EXPECT_EQ(busDriver->closed, 1);
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Speaker, true), AudioDMErr::NivraDeviceNotAvailable);
}

TEST_F(NivraBus, ADriverThatNeverAnswersHasItsRequestCancelledAfterTheTimeout) {
    LogCapture log;
    // The device is installed, its function driver is the test's.
    LoadWorld(R"json({ "endpoints": [], "virtualDevice": { "interfaces": [] } })json");
    AddBus();
    auto hanging = std::make_shared<HangingDriver>();
    sim::AddDeviceInterface({kAudioDeviceClass, kHangingPath, L"ROOT\\HangingVad\\0000"}, hanging);
    // The short bound keeps the test quick: four unanswered requests cost about 4 * 50 = 200 ms in
    // all.
    NivraBUS bus(std::chrono::milliseconds(50));
    ASSERT_EQ(bus.Initialize(), AudioDMErr::NoError);
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Microphone, true), AudioDMErr::SetPresenceOnFailed);
    // A presence failure has one code for on and another for off.
    EXPECT_EQ(bus.SetNivraAudioDevicePresence(AudioDeviceType::Microphone, false), AudioDMErr::SetPresenceOffFailed);
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(AudioDeviceType::Microphone, true),
              AudioDMErr::SetVolumeControlModeFailed);
    EXPECT_EQ(hanging->cancelled, 3);
    // 258 is WAIT_TIMEOUT. The log shows why the wait ended and not the 995 with which the
    // cancelled request completes.
    EXPECT_TRUE(log.Has("NivraBUS::SetVadPresence: DeviceIoControl failed. Error: 258", spdlog::level::err));
    // Closing still unloads (and gives up) and closes both handles.
    bus.Uninitialize();
    // The fourth cancellation is the unload sent by Uninitialize. Its failure does not stop the
    // handles from being closed.
    EXPECT_EQ(hanging->cancelled, 4);
    EXPECT_EQ(hanging->closed, 1);
    EXPECT_EQ(busDriver->closed, 1);
}

// The virtual device's own driver answering late: within the bound the control
// succeeds once the driver has done it; beyond it the request is cancelled and the
// driver does nothing.
TEST_F(NivraBus, TheBoundedWaitAgainstALateDriver) {
    LoadWorld(R"json({ "endpoints": [], "virtualDevice": {} })json");
    AddBus();
    // The bound lies far from both latencies, 20 ms and 60 s, so a slow test machine does not
    // change which side each request falls on.
    NivraBUS bus(std::chrono::milliseconds(1000));
    ASSERT_EQ(bus.Initialize(), AudioDMErr::NoError);
    sim::SetVirtualDeviceControlLatency(std::chrono::milliseconds(20));
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(AudioDeviceType::Microphone, true), AudioDMErr::NoError);
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eCapture));

    LogCapture log;
    sim::SetVirtualDeviceControlLatency(std::chrono::seconds(60));
    EXPECT_EQ(bus.SetNivraAudioDeviceVolumeControlMode(AudioDeviceType::Microphone, false),
              AudioDMErr::SetVolumeControlModeFailed);
    EXPECT_TRUE(log.Has("NivraBUS::SetVolumeControlMode: DeviceIoControl failed. Error: 258", spdlog::level::err));
    // The mode is still on from the first request, so the cancelled one had no effect.
    EXPECT_TRUE(sim::VirtualDeviceVolumeControlMode(eCapture));
    const auto controls = sim::VirtualDeviceControls();
    // A cancelled control is recorded too, with the error it ended with.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // Without this, the unload in Uninitialize would also wait for the full second and be
    // cancelled.
    sim::SetVirtualDeviceControlLatency(std::chrono::milliseconds(0));
    bus.Uninitialize();
}

}  // namespace
