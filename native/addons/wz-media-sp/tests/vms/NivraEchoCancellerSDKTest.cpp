/*
 * Drives the echo canceller wrapper with a fake engine that notes its calls in a log owned by the
 * test, so creation, destruction, arguments and results can be checked. The fixture passes a
 * factory to the instance; announcing a spec for both sides makes the engine, and the analyze and
 * process calls then reach it. The registry test goes through the static lookup instead and uses
 * ids of its own, releasing them at the end because the registry outlives the test. Log text is
 * part of what is checked, so a LogCapture is set up before the calls it has to witness.
 */
#include "vms/NivraEchoCancellerSDK.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"

namespace Nivra::MediaSP {
namespace {

using Testing::LogCapture;

// What every fake canceller of a test was asked, in order.
struct AecLog {
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> calls;
};

// Halves near-end chunks, so that processing in place shows in the samples.
class FakeAec final : public nivra_aec::AEC {
public:
    explicit FakeAec(AecLog& log) : m_log(log) { ++m_log.created; }
    ~FakeAec() override { ++m_log.destroyed; }

    std::int32_t process_stream(const float* src, const nivra_aec::StreamConfig& in, const nivra_aec::StreamConfig&,
                                float* dest) override {
        record("process float", in);
        // The count covers all channels of the interleaved buffer: 160 samples per channel times 1
        // channel gives 160 elements.
        for (std::int64_t i = 0; i < in.samples_per_channel * static_cast<std::int64_t>(in.num_channels); ++i) {
            // ProcessStream takes a single pointer, so src and dest can be the same buffer;
            // reading an element before writing it keeps that correct.
            dest[i] = src[i] * 0.5F;
        }
        return 0;
    }
    std::int32_t process_stream(const std::int16_t*, const nivra_aec::StreamConfig& in, const nivra_aec::StreamConfig&,
                                std::int16_t*) override {
        record("process short", in);
        return 0;
    }
    std::int32_t analyze_reverse_stream(const float*, const nivra_aec::StreamConfig& config) override {
        record("analyze float", config);
        return 0;
    }
    std::int32_t analyze_reverse_stream(const std::int16_t*, const nivra_aec::StreamConfig& config) override {
        record("analyze short", config);
        // Every other call returns 0, which is also what the wrapper returns while the canceller
        // is off. The 7 proves that the engine's own result is passed on.
        return 7;
    }

private:
    // Writes rate/channels/samples per channel, so a 10 ms stereo frame at 48000 Hz becomes
    // "48000/2/480".
    void record(const std::string& what, const nivra_aec::StreamConfig& c) {
        m_log.calls.push_back(what + " " + std::to_string(c.sample_rate_hz) + "/" + std::to_string(c.num_channels) +
                              "/" + std::to_string(c.samples_per_channel));
    }
    AecLog& m_log;
};

// The duration is fixed at 10 ms, hence 160 samples per channel at 16000 Hz and 480 at 48000 Hz.
AudioFrameSpecPtr spec(AudioSampleFormat format, std::uint32_t rate, std::uint8_t channels) {
    return std::make_shared<AudioFrameSpec>(AudioFrameSpec{{format, rate, channels}, 10});
}

class EchoCancellerInstanceTest : public ::testing::Test {
protected:
    // Must stay declared before the instance: members are destroyed in reverse order, and the
    // fake's destructor still writes to this log.
    AecLog aecLog;
    NivraEchoCancellerSDK instance{"call-1", [this] { return new FakeAec(aecLog); }};
};

TEST(EchoCancellerRegistryTest, SharesOneInstancePerIdUntilTheLastRelease) {
    LogCapture log;
    auto first = NivraEchoCancellerSDK::GetSDKInstance("registry-a");
    auto second = NivraEchoCancellerSDK::GetSDKInstance("registry-a");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, NivraEchoCancellerSDK::GetSDKInstance("registry-b"));
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::GetSDKInstance(). SDK instance created. sdkId: registry-a"));
    // The count in this line is the one before the new request is added: one holder when the
    // second request arrives.
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::GetSDKInstance(). SDK instance found. sdkId: registry-a, refCount: 1"));

    EXPECT_TRUE(first->Release());
    EXPECT_TRUE(second->Release());
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::ReleaseSDKInstance(). SDK instance found. sdkId: registry-a, "
                        "refCount: 1"));
    // Two requests were matched by two releases, so a third finds no entry and fails.
    EXPECT_FALSE(NivraEchoCancellerSDK::ReleaseSDKInstance("registry-a"));
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::ReleaseSDKInstance(). SDK instance doesn't exist. sdkId: registry-a",
                        spdlog::level::err));
    // The holders keep their instance; a new request makes a fresh one.
    auto third = NivraEchoCancellerSDK::GetSDKInstance("registry-a");
    // The comparison is meaningful because first still keeps the old object alive, so the new one
    // cannot reuse its address.
    EXPECT_NE(third, first);
    EXPECT_TRUE(third->Release());
    EXPECT_TRUE(NivraEchoCancellerSDK::ReleaseSDKInstance("registry-b"));
}

TEST_F(EchoCancellerInstanceTest, OneSideAloneLeavesTheCancellerOff) {
    LogCapture log;
    instance.SetReverseStreamSpec(spec(AudioSampleFormat::Float, 16000, 1));
    std::vector<float> chunk(160, 0.5F);
    EXPECT_EQ(instance.AnalyzeReverseStream(chunk.data()), 0);
    EXPECT_EQ(instance.ProcessStream(chunk.data()), 0);
    // The fake would have halved the samples to 0.25, so unchanged values show that no engine ran.
    EXPECT_EQ(chunk, std::vector<float>(160, 0.5F));
    EXPECT_EQ(aecLog.created, 0);
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::AnalyzeReverseStream(). AEC is off.", spdlog::level::trace));
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::ProcessStream(). AEC is off.", spdlog::level::trace));
}

TEST_F(EchoCancellerInstanceTest, EveryAnnouncementStartsAFreshCancellerAndAResetDropsIt) {
    LogCapture log;
    instance.SetReverseStreamSpec(spec(AudioSampleFormat::Float, 16000, 1));
    instance.SetStreamSpec(spec(AudioSampleFormat::Float, 16000, 1));
    EXPECT_EQ(aecLog.created, 1);
    // Even an identical spec replaces the engine: two created, one destroyed.
    instance.SetStreamSpec(spec(AudioSampleFormat::Float, 16000, 1));
    EXPECT_EQ(aecLog.created, 2);
    EXPECT_EQ(aecLog.destroyed, 1);

    instance.SetReverseStreamSpec(nullptr);
    EXPECT_EQ(aecLog.destroyed, 2);
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::SetReverseStreamSpec(). Reset stream spec"));
    std::vector<float> chunk(160, 0.5F);
    EXPECT_EQ(instance.ProcessStream(chunk.data()), 0);
    EXPECT_EQ(chunk[0], 0.5F);
    EXPECT_TRUE(aecLog.calls.empty());
}

TEST_F(EchoCancellerInstanceTest, EachSideCallsWithItsOwnFormatAndProcessesInPlace) {
    LogCapture log;
    instance.SetReverseStreamSpec(spec(AudioSampleFormat::Float, 48000, 2));
    instance.SetStreamSpec(spec(AudioSampleFormat::Float, 16000, 1));
    // 960 samples are 480 per channel for two channels.
    std::vector<float> far(960, 0.25F);
    std::vector<float> near(160, 0.5F);
    std::vector<std::int16_t> far16(960, 100);
    EXPECT_EQ(instance.AnalyzeReverseStream(far.data()), 0);
    // The pointer type picks the 16-bit overload although the side was announced as Float; rate
    // and channels still come from the announced spec.
    EXPECT_EQ(instance.AnalyzeReverseStream(far16.data()), 7);
    EXPECT_EQ(instance.ProcessStream(near.data()), 0);
    EXPECT_EQ(near, std::vector<float>(160, 0.25F));
    EXPECT_EQ(aecLog.calls,
              (std::vector<std::string>{"analyze float 48000/2/480", "analyze short 48000/2/480",
                                        "process float 16000/1/160"}));
    EXPECT_TRUE(log.Has("NivraEchoCancellerSDK::AnalyzeReverseStream(). analyze_reverse_stream returned: 7, rate: "
                        "48000, channels: 2",
                        spdlog::level::trace));
}

TEST(EchoCancellerInstanceWithoutEngineTest, AnEngineThatCannotBeMadeMeansNoEchoCancellation) {
    // The factory yields null, and processing must then return 0 and leave the samples alone.
    NivraEchoCancellerSDK instance("no-engine", [] { return nullptr; });
    instance.SetReverseStreamSpec(spec(AudioSampleFormat::Short, 16000, 1));
    instance.SetStreamSpec(spec(AudioSampleFormat::Short, 16000, 1));
    std::vector<std::int16_t> chunk(160, 1000);
    EXPECT_EQ(instance.ProcessStream(chunk.data()), 0);
    EXPECT_EQ(chunk, std::vector<std::int16_t>(160, 1000));
}

}  // namespace
}  // namespace Nivra::MediaSP
