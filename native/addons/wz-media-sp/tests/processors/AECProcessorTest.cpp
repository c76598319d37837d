/*
 * Tests the two steps around an echo canceller: AECMonitor passes it the far end for analysis, and
 * AECProcessor has it process the near end in place. The first tests use a fake that records its
 * calls, to check how frames are cut into 10 ms chunks and how errors, refusals and suspension are
 * handled. The last two use the real canceller, obtained by one id for both steps, and check the
 * echo removed in a simulated room and starts and stops of one side while the other processes
 * frames.
 */
#include "processors/AECProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../platform/nivra-aec/tests/EchoScene.h"
#include "LogCapture.h"
#include "processors/AECMonitor.h"
#include "vms/NivraEchoCancellerSDK.h"

namespace Nivra::MediaSP {
namespace {

using Testing::LogCapture;

// Records every chunk call by its byte offset into the frame; chunks that the near
// end processes are set to 1 so that processing in place shows.
class FakeEchoCanceller final : public IEchoCancellerSDK {
public:
    // Has to point at the frame's first byte before a frame is run, since record() subtracts it
    // from each chunk's address.
    const std::uint8_t* frameStart = nullptr;
    std::vector<std::string> calls;
    std::vector<AudioFrameSpecPtr> streamSpecs;
    std::vector<AudioFrameSpecPtr> reverseSpecs;
    // Index of the call that fails, counted from 0 over calls of every kind. With -1 none fails.
    int failAtCall = -1;
    int releases = 0;
    // Samples that ProcessStream overwrites in a chunk. At 0 it writes nothing and the frame stays
    // as it was.
    std::size_t chunkSamples = 0;

    void SetStreamSpec(const AudioFrameSpecPtr& spec) override { streamSpecs.push_back(spec); }
    void SetReverseStreamSpec(const AudioFrameSpecPtr& spec) override { reverseSpecs.push_back(spec); }
    std::int32_t AnalyzeReverseStream(const float* s) override { return record("analyze float", s); }
    std::int32_t AnalyzeReverseStream(const std::int16_t* s) override { return record("analyze short", s); }
    std::int32_t ProcessStream(float* s) override {
        std::fill_n(s, chunkSamples, 1.0F);
        return record("process float", s);
    }
    std::int32_t ProcessStream(std::int16_t* s) override {
        std::fill_n(s, chunkSamples, std::int16_t{1});
        return record("process short", s);
    }
    bool Release() override {
        ++releases;
        return true;
    }

private:
    std::int32_t record(const std::string& what, const void* chunk) {
        calls.push_back(what + " @" + std::to_string(static_cast<const std::uint8_t*>(chunk) - frameStart));
        // The call has just been added, so size - 1 is its own index: with failAtCall 1 the second
        // call returns 5 and the others 0.
        return static_cast<int>(calls.size()) - 1 == failAtCall ? 5 : 0;
    }
};

AudioFrameSpecPtr spec(AudioSampleFormat format, std::uint32_t rate, std::uint8_t channels, std::uint32_t ms) {
    return std::make_shared<AudioFrameSpec>(AudioFrameSpec{{format, rate, channels}, ms});
}

// Runs one frame; answers the code and the output as the next step sees it.
MediaSPErr runFrame(IProcessor& step, std::vector<std::uint8_t>& frame, MediaFrameBuffer& output) {
    return step.ProcessFrame(MediaFrameBuffer{frame.size(), frame.data()},
                             [&output](const MediaFrameBuffer& out) { output = out; });
}

TEST(AECProcessorTest, CutsEachFrameIntoTenMillisecondChunksOfItsFormat) {
    struct Case {
        std::string name;
        AudioFrameSpecPtr spec;
        std::vector<std::string> monitorCalls;
        std::vector<std::string> processorCalls;
    };
    // Offsets are in bytes. 10 ms of 32 kHz mono float is 320 samples * 4 = 1280; 10 ms of 48 kHz
    // stereo 16-bit is 480 * 2 channels * 2 = 1920, so a 30 ms frame gives chunks at 0, 1920 and
    // 3840.
    const std::vector<Case> cases = {
        {"float 32 kHz mono 20 ms", spec(AudioSampleFormat::Float, 32000, 1, 20),
         {"analyze float @0", "analyze float @1280"}, {"process float @0", "process float @1280"}},
        {"16-bit 16 kHz mono 10 ms", spec(AudioSampleFormat::Short, 16000, 1, 10), {"analyze short @0"},
         {"process short @0"}},
        {"16-bit 48 kHz stereo 30 ms", spec(AudioSampleFormat::Short, 48000, 2, 30),
         {"analyze short @0", "analyze short @1920", "analyze short @3840"},
         {"process short @0", "process short @1920", "process short @3840"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto farSide = std::make_shared<FakeEchoCanceller>();
        auto nearSide = std::make_shared<FakeEchoCanceller>();
        AECMonitor monitor("m", false, {}, c.spec, farSide);
        AECProcessor processor("p", false, {}, c.spec, nearSide);
        ASSERT_EQ(monitor.Start("far"), MediaSPErr::NoError);
        ASSERT_EQ(processor.Start("near"), MediaSPErr::NoError);
        // Compares pointers, so the fake must have been given this very spec object, and exactly
        // once. The monitor sets it for the reverse stream, the processor for the near one.
        EXPECT_EQ(farSide->reverseSpecs, std::vector<AudioFrameSpecPtr>{c.spec});
        EXPECT_EQ(nearSide->streamSpecs, std::vector<AudioFrameSpecPtr>{c.spec});

        std::vector<std::uint8_t> frame(c.spec->FrameSize(), 0);
        // Both fakes can measure from the same buffer, as one frame goes through the two steps in
        // turn.
        farSide->frameStart = nearSide->frameStart = frame.data();
        MediaFrameBuffer out;
        EXPECT_EQ(runFrame(monitor, frame, out), MediaSPErr::NoError);
        EXPECT_EQ(runFrame(processor, frame, out), MediaSPErr::NoError);
        EXPECT_EQ(farSide->calls, c.monitorCalls);
        EXPECT_EQ(nearSide->calls, c.processorCalls);
        // The same address comes out as went in: the processor works in place and makes no copy.
        EXPECT_EQ(out.data, frame.data());

        EXPECT_EQ(processor.Stop(), MediaSPErr::NoError);
        // Stop takes the spec back by setting a null one.
        EXPECT_EQ(nearSide->streamSpecs.back(), nullptr);
    }
}

TEST(AECProcessorTest, AFailingChunkEndsTheFrameWithTheChunksBeforeItProcessed) {
    LogCapture log;
    auto canceller = std::make_shared<FakeEchoCanceller>();
    // The second of the two chunks fails: a 20 ms frame at 32 kHz has 640 samples, cut into 2 *
    // 320.
    canceller->failAtCall = 1;
    canceller->chunkSamples = 320;
    AECProcessor processor("p", false, {}, spec(AudioSampleFormat::Float, 32000, 1, 20), canceller);
    ASSERT_EQ(processor.Start("near"), MediaSPErr::NoError);
    std::vector<float> samples(640, 0.5F);
    std::vector<std::uint8_t> frame(samples.size() * sizeof(float));
    std::memcpy(frame.data(), samples.data(), frame.size());
    canceller->frameStart = frame.data();
    MediaFrameBuffer out;
    EXPECT_EQ(runFrame(processor, frame, out), MediaSPErr::InternalError);
    EXPECT_TRUE(log.Has("AECProcessor::ProcessFrame(). ProcessStream returned error: 5, Id: p, frameIndex: 1",
                        spdlog::level::err));
    std::memcpy(samples.data(), frame.data(), frame.size());
    // The first chunk keeps its processed value although the frame as a whole failed. Only this
    // chunk tells something, because the fake also overwrites the second before it returns the
    // error.
    EXPECT_EQ(samples[0], 1.0F);
    // Exactly two calls: the chunk before the failure and the failing one.
    EXPECT_EQ(canceller->calls.size(), 2U);
}

TEST(AECProcessorTest, StartRefusesWhatCannotBeCutIntoChunks) {
    struct Case {
        std::string name;
        AudioFrameSpecPtr spec;
        bool withCanceller;
        // Empty where only the answer is checked and not the log.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no frame spec", nullptr, true,
         "AECMonitor::Start(). Wrong FrameSpec or EchoCancellerSDK specified. Id: m, StreamId: far"},
        {"no canceller", spec(AudioSampleFormat::Float, 16000, 1, 10), false,
         "AECMonitor::Start(). Wrong FrameSpec or EchoCancellerSDK specified. Id: m, StreamId: far"},
        {"15 ms frames", spec(AudioSampleFormat::Float, 16000, 1, 15), true, ""},
        {"unknown format", spec(AudioSampleFormat::Unknown, 16000, 1, 10), true,
         "AECMonitor::Start(): Unknown audio format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto canceller = c.withCanceller ? std::make_shared<FakeEchoCanceller>() : nullptr;
        AECMonitor monitor("m", false, {}, c.spec, canceller);
        EXPECT_EQ(monitor.Start("far"), MediaSPErr::InvalidArgument);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line, spdlog::level::err));
        }
    }
}

TEST(AECProcessorTest, SuspendedStepsLeaveTheCancellerAloneAndReleaseItOnce) {
    auto canceller = std::make_shared<FakeEchoCanceller>();
    {
        // The second argument makes the step suspended from the start. Start still succeeds, and
        // frames are answered with NoError without reaching the canceller.
        AECMonitor monitor("m", true, {}, spec(AudioSampleFormat::Float, 16000, 1, 10), canceller);
        ASSERT_EQ(monitor.Start("far"), MediaSPErr::NoError);
        std::vector<std::uint8_t> frame(640, 0);
        MediaFrameBuffer out;
        EXPECT_EQ(runFrame(monitor, frame, out), MediaSPErr::NoError);
        EXPECT_TRUE(canceller->calls.empty());
    }
    // Stop was never called, so leaving the scope has to be enough to release the canceller, and
    // only once.
    EXPECT_EQ(canceller->releases, 1);
}

// Two graphs of one call: the far end goes to the speaker through the monitor and
// comes back to the microphone through a simulated room; the processor removes it.
TEST(AECProcessorTest, MonitorAndProcessorOfOneIdCancelTheEchoOfARoom) {
    constexpr int kRate = 16000;
    const auto frameSpec = spec(AudioSampleFormat::Float, kRate, 1, 20);
    const std::size_t frameSamples = kRate / 50;
    // For the first 6 s (96000 samples) the near end is silent and the microphone holds nothing
    // but echo. In the 4 s after that both sides speak.
    const std::size_t singleEnd = 6 * kRate;
    const std::size_t total = singleEnd + 4 * kRate;
    const auto far = echo_scene::speechLike(total, kRate, 5, 120.0F);
    auto near = echo_scene::speechLike(total, kRate, 105, 210.0F);
    std::fill(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(singleEnd), 0.0F);
    const auto echo = echo_scene::convolve(far, echo_scene::roomResponse(kRate, 60.0F, 150.0F, 6.0F, 9));
    std::vector<float> mic(total);
    for (std::size_t i = 0; i < total; ++i) {
        mic[i] = echo[i] + near[i];
    }

    // Both steps ask for the canceller by the same id. It is their only link: what the monitor
    // hears of the far end can reach the processor through nothing else.
    AECMonitor monitor("call-7", false, {}, frameSpec, NivraEchoCancellerSDK::GetSDKInstance("call-7"));
    AECProcessor processor("call-7", false, {}, frameSpec, NivraEchoCancellerSDK::GetSDKInstance("call-7"));
    ASSERT_EQ(processor.Start("near"), MediaSPErr::NoError);
    ASSERT_EQ(monitor.Start("far"), MediaSPErr::NoError);
    std::vector<float> out(total, 0.0F);
    std::vector<std::uint8_t> farFrame(frameSamples * sizeof(float));
    std::vector<std::uint8_t> nearFrame(frameSamples * sizeof(float));
    for (std::size_t start = 0; start + frameSamples <= total; start += frameSamples) {
        std::memcpy(farFrame.data(), &far[start], farFrame.size());
        std::memcpy(nearFrame.data(), &mic[start], nearFrame.size());
        MediaFrameBuffer result;
        // The far frame goes first, so that the canceller knows the sound before it has to find
        // its echo in the microphone frame of the same 20 ms.
        ASSERT_EQ(runFrame(monitor, farFrame, result), MediaSPErr::NoError);
        ASSERT_EQ(runFrame(processor, nearFrame, result), MediaSPErr::NoError);
        // Copied at once, because the result may point into nearFrame, which the next round
        // overwrites.
        std::memcpy(&out[start], result.data, nearFrame.size());
    }
    // Measures from 4 s to 6 s: the first 4 s are left for the canceller to adapt, and the end
    // comes before the near speaker starts, whose voice would count as remaining echo.
    const std::size_t converged = singleEnd - 2 * kRate;
    const double erleDb = 10.0 * std::log10(echo_scene::energy(mic, converged, singleEnd) /
                                            echo_scene::energy(out, converged, singleEnd));
    // 20 dB means that at most a hundredth of the echo's energy is left.
    EXPECT_GE(erleDb, 20.0);
    EXPECT_EQ(monitor.Stop(), MediaSPErr::NoError);
    EXPECT_EQ(processor.Stop(), MediaSPErr::NoError);
}

// The near end's processing thread runs while the far end starts and stops on
// another thread, replacing and dropping the canceller between chunks.
TEST(AECProcessorTest, TheOtherSideMayStartAndStopWhileFramesFlow) {
    const auto frameSpec = spec(AudioSampleFormat::Float, 16000, 1, 10);
    AECMonitor monitor("call-race", false, {}, frameSpec, NivraEchoCancellerSDK::GetSDKInstance("call-race"));
    AECProcessor processor("call-race", false, {}, frameSpec, NivraEchoCancellerSDK::GetSDKInstance("call-race"));
    ASSERT_EQ(processor.Start("near"), MediaSPErr::NoError);
    std::atomic<bool> done{false};
    std::thread nearThread([&] {
        const auto mic = echo_scene::speechLike(16000, 16000, 3, 150.0F);
        std::vector<std::uint8_t> frame(640);
        // Walks through the signal 160 samples at a time and wraps at 15840. The last start is
        // 15680, so the 160 samples copied from there stay inside the 16000.
        for (std::size_t start = 0; !done.load(); start = (start + 160) % (mic.size() - 160)) {
            std::memcpy(frame.data(), &mic[start], frame.size());
            MediaFrameBuffer out;
            // The one demand on the near side is that every frame succeeds, whichever state the
            // far side is in. How much echo is removed is not checked here.
            EXPECT_EQ(runFrame(processor, frame, out), MediaSPErr::NoError);
        }
    });
    // Silence is enough, since the test is about starting and stopping and not about the sound.
    std::vector<std::uint8_t> farFrame(640, 0);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(monitor.Start("far"), MediaSPErr::NoError);
        MediaFrameBuffer out;
        EXPECT_EQ(runFrame(monitor, farFrame, out), MediaSPErr::NoError);
        ASSERT_EQ(monitor.Stop(), MediaSPErr::NoError);
    }
    // Has to come before the join, as the near thread loops until it sees the flag. The processor
    // is stopped only after that thread has ended.
    done.store(true);
    nearThread.join();
    EXPECT_EQ(processor.Stop(), MediaSPErr::NoError);
}

}  // namespace
}  // namespace Nivra::MediaSP
