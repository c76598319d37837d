#include "processors/ASRProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "LogCapture.h"

namespace Nivra::MediaSP {
namespace {

// Keeps the sides of every queued frame.
class RecordingMultiStream final : public IVMSMultiStream {
public:
    struct Queued {
        std::vector<float> inbound;
        std::vector<float> outbound;
    };
    std::vector<Queued> frames;

    MediaSPErr CreateASRProcessor(const ASRProcessingConfig&) override { return MediaSPErr::NoError; }
    void ProcessAudioFrame(const std::vector<float>& inbound, const std::vector<float>& outbound, bool last) override {
        EXPECT_FALSE(last);
        frames.push_back({inbound, outbound});
    }
    void StopProcessing(bool) override {}
    void Close() override {}
};

// Answers the multi-streams of its table; everything else is unused here.
class StreamTable final : public INivraMediaSDK {
public:
    std::unordered_map<std::string, std::shared_ptr<IVMSMultiStream>> streams;
    int lookups = 0;

    MediaSPErr Initialize(const std::int8_t&, const std::wstring&, const std::vector<SDKModelSpec>&,
                          const std::wstring&) override {
        return MediaSPErr::NoError;
    }
    void Finalize() override {}
    MediaSPErr LoadACModels() override { return MediaSPErr::NotImplemented; }
    std::wstring GetLoadedModelPath(const std::string&) override { return {}; }
    std::pair<MediaSPErr, std::shared_ptr<IVMSStream>> CreateStream(const AudioFrameSpecPtr&) override {
        return {MediaSPErr::NotImplemented, nullptr};
    }
    std::pair<MediaSPErr, std::shared_ptr<IVMSMultiStream>> CreateMultiStream(
        const std::string&, const AudioFrameSpecPtr&, const AudioFrameSpecPtr&, const std::shared_ptr<IMediaFile>&,
        const std::shared_ptr<IMediaFile>&) override {
        return {MediaSPErr::NotImplemented, nullptr};
    }
    std::shared_ptr<IVMSMultiStream> GetMultiStream(const std::string& id) override {
        ++lookups;
        auto found = streams.find(id);
        return found == streams.end() ? nullptr : found->second;
    }
    bool DeleteMultiStream(const std::string& id) override { return streams.erase(id) > 0; }
};

ProcessorSettings tap(const std::string& streamId, bool inbound, bool pairStarted) {
    return ProcessorSettings{{{"asrStreamId", SPParameter(streamId)},
                              {"isInboundStream", SPParameter(inbound)},
                              {"pairStreamIsStarted", SPParameter(pairStarted)}},
                             {}};
}

// Sends one frame of `bytes` bytes of 0.5 samples; checks that it passes unchanged.
void send(IProcessor& step, std::size_t bytes) {
    std::vector<std::uint8_t> frame(bytes, 0);
    const float half = 0.5F;
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        std::memcpy(&frame[i], &half, 4);
    }
    const auto before = frame;
    MediaFrameBuffer out;
    EXPECT_EQ(step.ProcessFrame(MediaFrameBuffer{frame.size(), frame.data()},
                                [&out](const MediaFrameBuffer& o) { out = o; }),
              MediaSPErr::NoError);
    EXPECT_EQ(out.data, frame.data());
    EXPECT_EQ(frame, before);
}

class ASRProcessorTest : public ::testing::Test {
protected:
    std::shared_ptr<StreamTable> media = std::make_shared<StreamTable>();
    std::shared_ptr<RecordingMultiStream> call = std::make_shared<RecordingMultiStream>();
    std::shared_ptr<RecordingMultiStream> other = std::make_shared<RecordingMultiStream>();
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();

    void SetUp() override {
        media->streams["call"] = call;
        media->streams["other"] = other;
    }
};

TEST_F(ASRProcessorTest, EachSideGoesToItsPlaceAndTheOtherIsFilledUnlessItFeedsItself) {
    struct Case {
        std::string name;
        bool inbound;
        bool pairStarted;
        bool suspended;
        std::vector<float> inboundSide;
        std::vector<float> outboundSide;
    };
    const std::vector<float> own(320, 0.5F);
    const std::vector<float> zeros(320, 0.0F);
    const std::vector<Case> cases = {
        {"inbound alone", true, false, false, own, zeros},
        {"inbound with its pair", true, true, false, own, {}},
        {"outbound alone", false, false, false, zeros, own},
        {"outbound suspended", false, true, true, {}, zeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call->frames.clear();
        ASRProcessor asr("asr", c.suspended, tap("call", c.inbound, c.pairStarted), frameSpec, media);
        ASSERT_EQ(asr.Start("graph"), MediaSPErr::NoError);
        send(asr, 1282);  // 320 samples and two stray bytes
        ASSERT_EQ(call->frames.size(), 1U);
        EXPECT_EQ(call->frames[0].inbound, c.inboundSide);
        EXPECT_EQ(call->frames[0].outbound, c.outboundSide);
    }
}

TEST_F(ASRProcessorTest, WithoutStreamIdNothingIsQueuedAndAMissingStreamIsLookedUpAgain) {
    ASRProcessor idle("asr", false, {}, frameSpec, media);
    ASSERT_EQ(idle.Start("graph"), MediaSPErr::NoError);
    send(idle, 1280);
    EXPECT_EQ(media->lookups, 0);

    ASRProcessor waiting("asr", false, tap("later", true, false), frameSpec, media);
    ASSERT_EQ(waiting.Start("graph"), MediaSPErr::NoError);
    send(waiting, 1280);
    send(waiting, 1280);
    EXPECT_EQ(media->lookups, 2);
    auto later = std::make_shared<RecordingMultiStream>();
    media->streams["later"] = later;
    send(waiting, 1280);
    send(waiting, 1280);
    EXPECT_EQ(media->lookups, 3);
    EXPECT_EQ(later->frames.size(), 2U);
}

TEST_F(ASRProcessorTest, AChangedStreamIdFeedsTheNewStreamFromTheNextFrame) {
    ASRProcessor asr("asr", false, tap("call", true, true), frameSpec, media);
    ASSERT_EQ(asr.Start("graph"), MediaSPErr::NoError);
    send(asr, 1280);
    asr.ChangeSettings(tap("other", true, true));
    send(asr, 1280);
    EXPECT_EQ(call->frames.size(), 1U);
    EXPECT_EQ(other->frames.size(), 1U);
    EXPECT_EQ(asr.Stop(), MediaSPErr::NoError);
    EXPECT_EQ(other.use_count(), 2);  // the table's and the test's: the step let go
}

TEST_F(ASRProcessorTest, StartRefusesAStartedStepAndSixteenBitFrames) {
    Nivra::Testing::LogCapture log;
    ASRProcessor asr("asr", false, {}, frameSpec, media);
    ASSERT_EQ(asr.Start("graph"), MediaSPErr::NoError);
    EXPECT_EQ(asr.Start("graph"), MediaSPErr::AlreadyStarted);
    EXPECT_TRUE(log.Has("ASRProcessor::Start(). Already started. Id: asr, StreamId: graph", spdlog::level::err));
    auto shortSpec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Short, 16000, 1}, 10});
    ASRProcessor shortTap("asr16", false, {}, shortSpec, media);
    EXPECT_EQ(shortTap.Start("graph"), MediaSPErr::InvalidArgument);
    ASRProcessor noMedia("asr0", false, {}, frameSpec, nullptr);
    EXPECT_EQ(noMedia.Start("graph"), MediaSPErr::InvalidArgument);
}

}  // namespace
}  // namespace Nivra::MediaSP
