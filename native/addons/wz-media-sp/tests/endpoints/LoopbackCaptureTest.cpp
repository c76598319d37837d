// Process loopback capture over the simulated machine: the activation it asks
// for, packets in the graph's own format on the "Capture" queue, its failure
// paths, and a platform that is balanced again after every stop.
#include "CaptureProbe.h"
#include "win/LoopbackCapture.h"

#include <mfapi.h>
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace Nivra::MediaSP {
namespace {

using Testing::Packets;

constexpr DWORD kTarget = 4242;
constexpr DWORD kOther = 5151;

class LoopbackCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        sim::ResetWorld();
        sim::ClearApiFailures();
        sim::Generator quiet;
        quiet.kind = sim::Generator::Kind::Sine;
        quiet.amplitude = 0.25f;
        sim::SetProcessSource(kTarget, quiet);
        sim::Generator loud = quiet;
        loud.amplitude = 0.5f;
        sim::SetProcessSource(kOther, loud);
        // The observer may still run on another thread after it is cleared: it holds its own state.
        sim::SetReleaseObserver([releases = releases](const char*, DWORD) {
            {
                std::lock_guard lock(releases->mutex);
                ++releases->count;
            }
            releases->changed.notify_all();
        });
    }
    void TearDown() override {
        sim::SetReleaseObserver(nullptr);
        sim::ResumeClock();
        sim::ClearApiFailures();
        // Every start was balanced by its stop: nothing is left started.
        EXPECT_EQ(MFShutdown(), MF_E_SHUTDOWN);
        sim::ResetWorld();
        CoUninitialize();
    }

    static std::shared_ptr<LoopbackCapture> Make(bool include, AudioSampleSpec spec) {
        auto [status, capture] =
            LoopbackCapture::Create(kTarget, include, std::make_shared<AudioFrameSpec>(AudioFrameSpec{spec, 10}));
        EXPECT_EQ(status, MediaSPErr::NoError);
        return capture;
    }
    ISourceMedia::FrameCallback Collect() {
        return [this](const MediaFrameBuffer& frame) { packets.Add(frame); };
    }

    // A stopped capture's last reference can go on a work-queue thread just after
    // Stop returns, and its stream with it: waits, woken by each final release,
    // until the target has no stream left.
    bool WaitForStreamsReleased() {
        const auto deadline = std::chrono::steady_clock::now() + Testing::kProbeTimeout;
        std::uint64_t seen = 0;
        while (!sim::ProcessStreams(kTarget).empty()) {
            std::unique_lock lock(releases->mutex);
            if (!releases->changed.wait_until(lock, deadline, [&] { return releases->count != seen; })) {
                return false;
            }
            seen = releases->count;
        }
        return true;
    }

    Packets packets;
    struct Releases {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t count = 0;
    };
    std::shared_ptr<Releases> releases = std::make_shared<Releases>();
};

TEST_F(LoopbackCaptureTest, ActivatesTheProcessTreeAndCapturesInTheFrameFormat) {
    struct Case {
        bool include;
        AudioSampleSpec spec;
        sim::Format format;
        float peak;
    };
    const Case cases[] = {
        {true, {AudioSampleFormat::Short, 16000, 1}, {false, 16, 16, 16000, 1}, 0.25f},
        {false, {AudioSampleFormat::Float, 48000, 2}, {true, 32, 32, 48000, 2}, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        ASSERT_TRUE(WaitForStreamsReleased());
        Packets delivered;
        auto capture = Make(c.include, c.spec);
        ASSERT_EQ(capture->Start([&](const MediaFrameBuffer& frame) { delivered.Add(frame); }), MediaSPErr::NoError);
        const auto streams = sim::ProcessStreams(kTarget);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].includeTargetTree, c.include);
        EXPECT_EQ(streams[0].stream.flags, DWORD{0x60000});
        EXPECT_EQ(streams[0].stream.bufferDuration, 200000);
        EXPECT_EQ(streams[0].stream.periodicity, 0x80000000LL);
        EXPECT_EQ(streams[0].stream.format.isFloat, c.format.isFloat);
        EXPECT_EQ(streams[0].stream.format.bitsPerSample, c.format.bitsPerSample);
        EXPECT_EQ(streams[0].stream.format.sampleRate, c.format.sampleRate);
        EXPECT_EQ(streams[0].stream.format.channels, c.format.channels);
        ASSERT_TRUE(delivered.WaitFor(3));
        EXPECT_EQ(capture->State(), LoopbackCaptureState::Capturing);
        EXPECT_EQ(capture->Start(Collect()), MediaSPErr::AlreadyStarted);
        ASSERT_EQ(capture->Stop(), MediaSPErr::NoError);
        EXPECT_EQ(capture->State(), LoopbackCaptureState::NotStarted);
        EXPECT_EQ(capture->Stop(), MediaSPErr::NotStarted);
        std::lock_guard lock(delivered.mutex);
        const std::size_t blockAlign = c.format.bitsPerSample / 8u * c.format.channels;
        for (std::size_t i = 0; i < delivered.buffers.size(); ++i) {
            EXPECT_EQ(delivered.buffers[i].size(), c.spec.sampleRate / 100 * blockAlign);
            EXPECT_NE(delivered.threads[i], GetCurrentThreadId());
        }
        EXPECT_NEAR(Testing::PeakOf(delivered.buffers[1], c.spec.format), c.peak, 0.01f);
    }
}

TEST_F(LoopbackCaptureTest, ASecondOfFloatMonoIsCountedInThePrint) {
    auto capture = Make(true, AudioSampleSpec{AudioSampleFormat::Float, 32000, 1});
    ASSERT_EQ(capture->Start(Collect()), MediaSPErr::NoError);
    // Capturing once a packet arrived; from then on the test serves each period.
    ASSERT_TRUE(packets.WaitFor(1));
    sim::PauseClock();
    for (int period = 0; period < 100; ++period) {
        const std::size_t before = packets.Count();
        sim::StepClock(1);
        ASSERT_TRUE(packets.WaitFor(before + 1));
    }
    ASSERT_EQ(capture->Stop(), MediaSPErr::NoError);
    std::lock_guard lock(packets.mutex);
    ASSERT_GE(packets.buffers.size(), 101u);
    for (const auto& buffer : packets.buffers) {
        EXPECT_EQ(buffer.size(), 1280u);
    }
    std::ostringstream report;
    capture->Print(report);
    EXPECT_EQ(report.str(), "\nLoopback Capture\nProcess Id: 4242\nInclude Process: 1\nCaptured Bytes: " +
                                std::to_string(1280 * packets.buffers.size()));
}

TEST_F(LoopbackCaptureTest, PacketsFlaggedSilentAreDeliveredAsSilence) {
    auto capture = Make(true, AudioSampleSpec{AudioSampleFormat::Short, 16000, 1});
    ASSERT_EQ(capture->Start(Collect()), MediaSPErr::NoError);
    ASSERT_TRUE(packets.WaitFor(1));
    sim::PauseClock();
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        sim::MarkProcessPacketsSilent(kTarget, silent);
        // A packet read just before the change may still be on its way.
        bool changed = false;
        for (int period = 0; period < 3 && !changed; ++period) {
            const std::size_t before = packets.Count();
            sim::StepClock(1);
            ASSERT_TRUE(packets.WaitFor(before + 1));
            std::lock_guard lock(packets.mutex);
            EXPECT_EQ(packets.buffers.back().size(), 320u);
            changed = Testing::AllZero(packets.buffers.back()) == silent;
        }
        EXPECT_TRUE(changed) << "the data of a silent packet is ignored";
    }
    ASSERT_EQ(capture->Stop(), MediaSPErr::NoError);
}

TEST_F(LoopbackCaptureTest, FailedActivationsAnswerInternalErrorAndStopCleansUp) {
    struct Case {
        const char* name;
        AudioSampleFormat format;
        const char* failingCall;
    };
    const Case cases[] = {
        {"format the client refuses", AudioSampleFormat::Unknown, nullptr},
        {"activation completes with a failure", AudioSampleFormat::Float, "ActivateAudioInterfaceAsync:Result"},
        {"activation call fails", AudioSampleFormat::Float, "ActivateAudioInterfaceAsync"},
    };
    for (const auto& [name, format, failingCall] : cases) {
        SCOPED_TRACE(name);
        if (failingCall != nullptr) {
            sim::FailComCall(failingCall, E_ACCESSDENIED);
        }
        auto capture = Make(true, AudioSampleSpec{format, 32000, 1});
        EXPECT_EQ(capture->Start(Collect()), MediaSPErr::InternalError);
        EXPECT_EQ(capture->State(), LoopbackCaptureState::Error);
        EXPECT_EQ(capture->Stop(), MediaSPErr::NoError);
        EXPECT_EQ(capture->State(), LoopbackCaptureState::NotStarted);
        sim::ClearApiFailures();
    }
    // A start from Error balances the failed attempt and captures.
    sim::FailComCall("ActivateAudioInterfaceAsync:Result", E_ACCESSDENIED);
    auto capture = Make(false, AudioSampleSpec{AudioSampleFormat::Float, 32000, 1});
    EXPECT_EQ(capture->Start(Collect()), MediaSPErr::InternalError);
    sim::ClearApiFailures();
    ASSERT_EQ(capture->Start(Collect()), MediaSPErr::NoError);
    EXPECT_TRUE(packets.WaitFor(2));
    EXPECT_EQ(capture->Stop(), MediaSPErr::NoError);
}

TEST_F(LoopbackCaptureTest, RefusesAStartWithoutCallbackOrFrameSpec) {
    auto capture = Make(true, AudioSampleSpec{});
    EXPECT_EQ(capture->Start(nullptr), MediaSPErr::InvalidArgument);
    auto [status, noSpec] = LoopbackCapture::Create(kTarget, true, nullptr);
    ASSERT_EQ(status, MediaSPErr::NoError);
    EXPECT_EQ(noSpec->Start(Collect()), MediaSPErr::InvalidArgument);
    EXPECT_EQ(noSpec->State(), LoopbackCaptureState::NotStarted);
    EXPECT_EQ(capture->EnableClippingDetection([](float) {}), 0u);
}

// The owner drops the capture while packets flow on the "Capture" queue, or
// while it is still starting: the release stops it before it lets go.
TEST_F(LoopbackCaptureTest, ReleasedWhileCapturingOrStartingStopsFirst) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto capture = Make(round % 2 == 0, AudioSampleSpec{AudioSampleFormat::Float, 48000, 2});
        ASSERT_EQ(capture->Start(Collect()), MediaSPErr::NoError);
        if (round >= 3) {
            ASSERT_TRUE(packets.WaitFor(packets.Count() + 1));
        }
        capture.reset();
        for (const auto& stream : sim::ProcessStreams(kTarget)) {
            EXPECT_FALSE(stream.stream.running);
        }
    }
}

}  // namespace
}  // namespace Nivra::MediaSP
