// The virtual-microphone sink over the simulated driver: what the microphone
// receives in its own format, the fallback format, and the answers around a run.
#include "LogCapture.h"
#include "win/NivraSinkDevice.h"
#include "win/SimWorld.h"

#include "Asserts/Asserts.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace Nivra::MediaSP::Win {
namespace {

using Nivra::Testing::LogCapture;

// The default 320 samples are one 10 ms frame of mono float at 32 kHz, 1280 bytes, which is the
// frame size of a default AudioFrameSpec.
std::vector<float> Level(float value, std::size_t samples = 320) { return std::vector<float>(samples, value); }

// The result points into the vector and owns nothing, so the vector must outlive the call that
// takes it. The size is in bytes: 320 floats give 1280.
MediaFrameBuffer Buffer(std::vector<float>& samples) {
    return MediaFrameBuffer{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())};
}

// Reads the recorded bytes as 16-bit samples. The copy avoids reading them through a misaligned
// pointer, and the integer division drops an odd last byte.
std::vector<std::int16_t> Samples(const sim::Recording& recording) {
    std::vector<std::int16_t> samples(recording.bytes.size() / 2);
    std::memcpy(samples.data(), recording.bytes.data(), samples.size() * 2);
    return samples;
}

class NivraSinkDeviceTest : public Testing::SimWorld {
protected:
    std::unique_ptr<NivraSinkDevice> Make() {
        return std::make_unique<NivraSinkDevice>(std::make_unique<NivraRenderDevice>(), frameSpec);
    }

    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

TEST_F(NivraSinkDeviceTest, WritesEachFrameInTheVirtualMicrophonesFormat) {
    // The format is changed before the device is installed anew, so the sink already finds the 16
    // kHz mono microphone when it starts.
    virtualDevice.microphone.format = sim::Format{false, 16, 16, 16000, 1, true};
    sim::RemoveVirtualDevice();
    sim::InstallVirtualDevice(virtualDevice);
    auto sink = Make();
    EXPECT_TRUE(sink->IsPushMode());
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    for (int i = 0; i < 10; ++i) {
        auto frame = Level(0.5f);
        ASSERT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError);
    }
    // The driver completes each write later; the stop waits for what it holds.
    LogCapture log;
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    // Both error counters stand at ten, the number of frames, although each ProcessFrame answered
    // NoError. They do not speak of lost audio: UnableToWriteBytes is the one that stays at zero.
    EXPECT_TRUE(log.Has("NivraRenderDevice::Close(): Statistics: \n NivraRenderDevice: \n  BufferSizeErrorCount: 10\n "
                        " PendingOperationErrorCount: 10\n  UnableToWriteBytes: 0"));
    // Read only after the stop, which has waited for the pending writes.
    const auto received = Samples(sim::VirtualMicrophoneAudio());
    // 100 ms at 16 kHz, less what the resampler still holds.
    EXPECT_GT(received.size(), 1500u);
    EXPECT_LE(received.size(), 1600u);
    // 0.5 of full scale is 0.5 x 32768 = 16384, and the tolerance of 160 is about one percent. The
    // last sample is taken because the first ones still carry the resampler's ramp.
    EXPECT_NEAR(received.back(), 16384, 160) << "within the resampler's ripple";
    std::ostringstream printed;
    sink->Print(printed);
    // Ten frames of 1280 bytes make 12800 before conversion. The count after it equals two bytes
    // for each recorded sample, so nothing converted was dropped on the way to the microphone.
    EXPECT_EQ(printed.str(), "\nNivraSinkDevice\nPre processing bytes count: 12800\nPost processing bytes count: " +
                                 std::to_string(received.size() * 2));
    auto frame = Level(0.5f);
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotInitialized) << "converted, then refused";
}

TEST_F(NivraSinkDeviceTest, AnswersAroundARun) {
    auto sink = Make();
    auto frame = Level(0.1f);
    // The answer differs from the one after a finished run: before the first start it is
    // NotStarted, after a stop it is NotInitialized.
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted) << "no chain before a start";
    EXPECT_EQ(sink->Stop(), MediaSPErr::NotOpened);
    sim::RemoveVirtualDevice();
    int asserts = 0;
    // The executor belongs to a process-wide holder and keeps a reference to the local counter, so
    // it has to be replaced before the counter goes out of scope.
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string, const char*, const char*, int, const char*) { ++asserts; }));
    EXPECT_EQ(sink->Start({}), MediaSPErr::NivraAudioConnectFailed);
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    sim::InstallVirtualDevice(virtualDevice);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    EXPECT_EQ(sink->Start({}), MediaSPErr::AlreadyInitialized);
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError) << "the first chain and handle stay";
    EXPECT_EQ(sink->Stop(), MediaSPErr::NoError);
    // The constructor accepts a null render device; the refusal comes from Start.
    EXPECT_EQ(NivraSinkDevice(nullptr, frameSpec).Start({}), MediaSPErr::InvalidArgument);
}

TEST_F(NivraSinkDeviceTest, WithoutTheVirtualMicrophoneEndpointItWritesTheFallbackFormat) {
    sim::RemoveVirtualDevice();
    // The driver stays installed and only its microphone endpoint is absent, so the connection
    // succeeds while the format has to come from the fallback.
    virtualDevice.microphone.state = DEVICE_STATE_NOTPRESENT;
    sim::InstallVirtualDevice(virtualDevice);
    int asserts = 0;
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string, const char*, const char*, int, const char*) { ++asserts; }));
    auto sink = Make();
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    // Falling back raises one assert during Start, yet Start still answers NoError.
    EXPECT_EQ(asserts, 1);
    for (int i = 0; i < 10; ++i) {
        auto frame = Level(-0.25f);
        ASSERT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError);
    }
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    // 16-bit mono at 48 kHz: about 4800 samples for 100 ms.
    const auto received = Samples(sim::VirtualMicrophoneAudio());
    EXPECT_GT(received.size(), 4600u);
    EXPECT_LE(received.size(), 4800u);
    // -0.25 x 32768 = -8192, again with a tolerance of about one percent.
    EXPECT_NEAR(received.back(), -8192, 80);
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
