#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ClusteringTestSupport.h"
#include "DiarizationSettings.h"
#include "FakeEmbeddingNetwork.h"
#include "nivra-asr-processor/FrameDiarizer.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::Testing;
using NIVRA::COMMON::VmsInvalidConfigurationException;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Decisions = std::vector<std::int16_t>;

// Words in 10 ms output frames, no decoder delay; 0.5 s windows every 0.25 s.
AsrParams params(const std::string& sad) {
    AsrParams p{};
    p.general.decoderDelay = 0;
    p.general.tokenDurationInSec = 0.01;
    DiarizationCfg& d = p.diarization;
    d.vadCfgDiariz = {sad, 0.0f, 0.0f, true, 0.5f, 0.5f, 0.0f, 0.0f, "absolute"};
    d.embExt = diarizationEmbExt(0.5f, 0.25f, 0.05f);
    d.spectralClusterer = clustererConfig();
    d.audioModelDiariz = diarizationAudioModel();
    d.audioModelDiarizAuxiliary = diarizationAudioModel(2);
    d.mfccDiariz = diarizationMfcc();
    d.mfccDiarizAuxiliary = diarizationMfcc();
    return p;
}

struct Fixture {
    explicit Fixture(const std::string& sad, bool auxiliary = false)
        : p(params(sad)), mainFake(std::make_shared<FakeEmbeddingNetwork>("1264")), main(mainFake) {
        if (auxiliary)
            aux = std::make_shared<FakeEmbeddingNetwork>("655", 3);
        diarizer = std::make_unique<FrameDiarizer>(p, main, aux);
        diarizer->initStreams(2);
    }

    // Adds a word of [start, end) seconds to the stream's tokens.
    void word(double start, double end, const std::string& text = "w") {
        FrameWordTs w;
        w.text = text;
        w.startFrame = static_cast<std::int32_t>(std::lround(start * 100));
        w.endFrame = static_cast<std::int32_t>(std::lround(end * 100));
        state.tokens.push_back(w);
    }

    std::pair<FrameEmbeddings, FrameEmbeddings> chunk(double seconds, bool last = false, std::uint64_t stream = 0,
                                                      Decisions decisions = {}) {
        return diarizer->processFrame(std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1f), decisions,
                                      state, stream, last, 15.0f);
    }

    AsrParams p;
    std::shared_ptr<FakeEmbeddingNetwork> mainFake;
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> main;
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> aux;
    std::unique_ptr<FrameDiarizer> diarizer;
    AsrStreamState state{0, 3, nullptr, nullptr, nullptr};
};

}  // namespace

TEST(FrameDiarizerTest, RefusesUnknownSadAndStreamsBeyondTheCount) {
    for (const char* sad : {"ASR", "asr ", "vad", ""}) {
        SCOPED_TRACE(sad);
        Fixture f(sad);
        f.word(0.0, 0.5);
        try {
            f.chunk(1.0);
            FAIL() << "accepted";
        } catch (const VmsInvalidConfigurationException& e) {
            EXPECT_STREQ(e.what(), "Unknown SAD type");
        }
        EXPECT_EQ(f.diarizer->bufferedSamples(0), 0u);
    }
    Fixture f("asr");
    EXPECT_THROW(f.chunk(1.0, false, 2), VmsInvalidParameterException);
    EXPECT_EQ(f.diarizer->bufferedSamples(0), 0u);
    EXPECT_EQ(f.diarizer->bufferedSamples(1), 0u);
    f.diarizer->initStreams(1);
    EXPECT_THROW(f.chunk(1.0, false, 1), VmsInvalidParameterException);
    f.diarizer->initStreams(0);
    EXPECT_THROW(f.chunk(1.0, false, 0), VmsInvalidParameterException);
}

TEST(FrameDiarizerTest, NewestWordWaitsAndNoWordIsEmbeddedTwice) {
    for (const char* sad : {"asr", "asr+vad"}) {
        SCOPED_TRACE(sad);
        Fixture f(sad);
        // One word: it may still change, so nothing happens but buffering.
        f.word(0.2, 0.9);
        const auto first = f.chunk(1.0, false, 0, Decisions(67, 0));
        EXPECT_TRUE(first.first.timestamps.empty());
        EXPECT_TRUE(first.second.timestamps.empty());
        EXPECT_EQ(f.diarizer->bufferedSamples(0), 16000u);
        f.word(1.1, 1.9);
        f.word(2.1, 2.4);
        const auto second = f.chunk(1.5, false, 0, Decisions(100, 0));
        f.word(2.6, 2.9);
        const auto third = f.chunk(0.5, true, 0, Decisions(33, 0));
        std::vector<std::pair<double, double>> all = second.first.timestamps;
        all.insert(all.end(), third.first.timestamps.begin(), third.first.timestamps.end());
        // The first two words in the second chunk, the last two in the last one.
        ASSERT_EQ(second.first.timestamps.size(), 5u);
        EXPECT_NEAR(second.first.timestamps.front().first, 0.2, 1e-9);
        EXPECT_NEAR(second.first.timestamps.back().second, 1.9, 1e-9);
        ASSERT_FALSE(third.first.timestamps.empty());
        EXPECT_NEAR(third.first.timestamps.front().first, 2.1, 1e-9);
        EXPECT_NEAR(third.first.timestamps.back().second, 2.9, 1e-9);
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_LE(all[i - 1].first, all[i].first);
        // Without an auxiliary network the second result stays empty.
        EXPECT_TRUE(second.second.timestamps.empty());
    }
}

TEST(FrameDiarizerTest, AsrTrimsToTheWholeSecondBelowTheLastWord) {
    Fixture f("asr");
    f.word(0.5, 3.7);
    f.word(3.8, 3.9, " ");
    f.word(4.0, 4.5);
    // The space word is skipped but, as the last finished word, decides the trim.
    f.chunk(5.0);
    EXPECT_EQ(f.diarizer->audioStart(0), 3.0);
    EXPECT_EQ(f.diarizer->bufferedSamples(0), 80000u - 48000u);
    // The last chunk takes every word and trims nothing.
    const auto last = f.chunk(1.0, true);
    ASSERT_FALSE(last.first.timestamps.empty());
    EXPECT_NEAR(last.first.timestamps.back().second, 4.5, 1e-9);
    EXPECT_EQ(f.diarizer->audioStart(0), 3.0);
    EXPECT_EQ(f.diarizer->bufferedSamples(0), 32000u + 16000u);
}

TEST(FrameDiarizerTest, AsrAndVadTrimsBothBuffersWithoutDrift) {
    Fixture f("asr+vad");
    // Ten chunks of 0.1 s, each finishing a word that ends on the chunk's end: each
    // trim moves 6.67 decision frames on, so rounding every trim up would drop 70.
    std::size_t fed = 0;
    f.word(0.0, 0.05);
    for (int c = 1; c <= 10; ++c) {
        f.word(0.1 * c - 0.04, 0.1 * c);
        const Decisions decisions(c % 3 == 0 ? 6 : 7, 1);
        fed += decisions.size();
        f.chunk(0.1, false, 0, decisions);
        EXPECT_LT(std::abs(f.diarizer->audioStart(0) - f.diarizer->vadStart(0, 15)), 0.015);
    }
    // Trimmed to the end of the ninth word at 0.9 s... and the tenth waits.
    EXPECT_NEAR(f.diarizer->audioStart(0), 0.9, 1e-9);
    EXPECT_EQ(fed - f.diarizer->bufferedDecisions(0), 60u);  // ceil(0.9 / 0.015)
    EXPECT_EQ(16000u - f.diarizer->bufferedSamples(0), 14400u);
}

// The recogniser's voice decisions are the whole 15 ms frames of each 1 s chunk (66, so
// 0.99 s): a word ending past the decisions but inside the audio drains the decisions,
// and the next chunk must still find both buffers at one time.
TEST(FrameDiarizerTest, AsrAndVadDecisionsShorterThanTheirChunksStayInStep) {
    Fixture f("asr+vad");
    f.chunk(1.0, false, 0, Decisions(66, 1));
    f.chunk(1.0, false, 0, Decisions(66, 1));
    f.word(2.5, 2.99);
    f.word(3.5, 3.6);
    f.chunk(1.0, false, 0, Decisions(66, 1));
    EXPECT_NEAR(f.diarizer->audioStart(0), 2.99, 1e-9);
    EXPECT_LT(std::abs(f.diarizer->audioStart(0) - f.diarizer->vadStart(0, 15)), 0.015);
    f.word(4.2, 4.4);
    EXPECT_NO_THROW(f.chunk(1.0, false, 0, Decisions(66, 1)));
    EXPECT_LT(std::abs(f.diarizer->audioStart(0) - f.diarizer->vadStart(0, 15)), 0.015);
}

// Words all shorter than the shortest speech region (as a call's lone short word is)
// give no segment: the stream's end goes on without one.
TEST(FrameDiarizerTest, AsrAndVadWordsShorterThanTheShortestRegionGiveNoSegment) {
    Fixture f("asr+vad");
    f.p.diarization.vadCfgDiariz.minDurationOn = 0.2f;
    f.diarizer = std::make_unique<FrameDiarizer>(f.p, f.main, f.aux);
    f.diarizer->initStreams(2);
    f.word(0.3, 0.35);
    const auto last = f.chunk(1.0, true, 0, Decisions(66, 1));
    EXPECT_TRUE(last.first.timestamps.empty());
}

TEST(FrameDiarizerTest, AsrAndVadWidensWordsByVoiceActivityWithinTheirSpan) {
    Fixture f("asr+vad");
    f.word(0.3, 0.6);
    f.word(0.9, 1.2);
    f.word(2.0, 2.1);
    // Speech from 0.15 s to 0.45 s and from 0.525 s to 0.975 s, and after 1.5 s.
    Decisions decisions(200, 0);
    for (int i = 10; i < 30; ++i)
        decisions[i] = 1;
    for (int i = 35; i < 65; ++i)
        decisions[i] = 1;
    for (int i = 100; i < 200; ++i)
        decisions[i] = 1;
    const auto result = f.chunk(3.0, false, 0, decisions);
    // One segment from the first word's start (the voice before it clipped) to the
    // second word's end, the pause between the words closed by voice activity; the
    // voice after the last finished word is ignored: 0.9 s in three windows.
    ASSERT_EQ(result.first.timestamps.size(), 3u);
    EXPECT_NEAR(result.first.timestamps[0].first, 0.3, 1e-9);
    EXPECT_NEAR(result.first.timestamps[1].first, 0.55, 1e-9);
    EXPECT_NEAR(result.first.timestamps[2].first, 0.8, 1e-9);
    EXPECT_NEAR(result.first.timestamps[2].second, 1.2, 1e-9);
}

TEST(FrameDiarizerTest, AWordlessStretchKeepsABoundedLookBackAndLaterWordsAreStillEmbedded) {
    // Ten minutes of silence or hold music, with and without a word just before it.
    // Chunks of 1 s and a decoding pass of 3 chunks: the words yet to come lie within
    // 3 + 1 + 1 s of the newest sample.
    constexpr int kSilentChunks = 600;
    constexpr std::size_t kLookBackSamples = 5 * 16000;
    for (const char* sad : {"asr", "asr+vad"}) {
        for (const bool wordFirst : {false, true}) {
            SCOPED_TRACE(std::string(sad) + (wordFirst ? ", a word first" : ", no word"));
            Fixture f(sad);
            f.p.general.chunkLen = 1.0f;
            f.p.lm.offlineResetEvery = 3;
            if (wordFirst)
                f.word(0.2, 0.9);
            std::vector<std::pair<double, double>> embedded;
            std::size_t mostSamples = 0;
            std::size_t mostDecisions = 0;
            for (int c = 0; c < kSilentChunks; ++c) {
                const auto result = f.chunk(1.0, false, 0, Decisions(66, 0));
                embedded.insert(embedded.end(), result.first.timestamps.begin(), result.first.timestamps.end());
                mostSamples = std::max(mostSamples, f.diarizer->bufferedSamples(0));
                mostDecisions = std::max(mostDecisions, f.diarizer->bufferedDecisions(0));
            }
            EXPECT_LE(mostSamples, kLookBackSamples + 16000u);
            EXPECT_LE(mostDecisions, (kLookBackSamples + 16000u) / 240u + 1u);
            // The word before the silence was embedded once the recogniser had passed it.
            EXPECT_EQ(embedded.empty(), !wordFirst);
            if (wordFirst) {
                EXPECT_NEAR(embedded.front().first, 0.2, 1e-9);
                EXPECT_NEAR(embedded.back().second, 0.9, 1e-9);
            }

            // Words after the silence are embedded from their own audio.
            f.word(600.2, 600.5);
            f.word(600.6, 600.9);
            const auto next = f.chunk(1.0, false, 0, Decisions(66, 1));
            f.word(601.2, 601.5);
            const auto last = f.chunk(1.0, true, 0, Decisions(66, 1));
            ASSERT_FALSE(next.first.timestamps.empty());
            EXPECT_NEAR(next.first.timestamps.front().first, 600.2, 1e-9);
            EXPECT_NEAR(next.first.timestamps.back().second, 600.5, 1e-9);
            ASSERT_FALSE(last.first.timestamps.empty());
            EXPECT_NEAR(last.first.timestamps.front().first, 600.6, 1e-9);
            EXPECT_NEAR(last.first.timestamps.back().second, 601.5, 1e-9);
            for (const auto& rows : {next.first, last.first})
                EXPECT_EQ(rows.embeddings.data.size(), rows.timestamps.size() * 4u);
        }
    }
}

TEST(FrameDiarizerTest, SegmentsStayInStepWithTheBufferedAudio) {
    std::vector<float> audio(32000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(i);
    // Buffer from 1.5 s to 3.5 s; a region from 1.0 s to 2.0 s keeps only its buffered half.
    const SpeechSegment before = cutSpeechSegment({1.0, 1.0}, audio, 1.5);
    EXPECT_EQ(before.start, 1.5);
    EXPECT_EQ(before.duration, 0.5);
    ASSERT_EQ(before.samples.size(), 8000u);
    EXPECT_EQ(before.samples.front(), 0.0f);
    const SpeechSegment after = cutSpeechSegment({3.0, 1.0}, audio, 1.5);
    EXPECT_EQ(after.start, 3.0);
    EXPECT_EQ(after.duration, 1.0);
    ASSERT_EQ(after.samples.size(), 8000u);
    EXPECT_EQ(after.samples.front(), 24000.0f);
    EXPECT_TRUE(cutSpeechSegment({0.0, 1.0}, audio, 1.5).samples.empty());
    EXPECT_TRUE(cutSpeechSegment({4.0, 1.0}, audio, 1.5).samples.empty());
    EXPECT_TRUE(cutSpeechSegment({2.0, 0.00001}, audio, 1.5).samples.empty());
}

TEST(FrameDiarizerTest, MergesSegmentListsThatTouch) {
    const std::vector<SpeechRegion> merged = mergeSegmentLists({{0.0, 1.0}, {3.0, 1.0}}, {{1.0, 0.5}, {2.0, 0.5}});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], std::make_pair(0.0, 1.5));
    EXPECT_EQ(merged[1], std::make_pair(2.0, 0.5));
    EXPECT_EQ(merged[2], std::make_pair(3.0, 1.0));
}

TEST(FrameDiarizerTest, AuxiliaryNetworkEmbedsTheSameSegmentsWithItsOwnThinning) {
    Fixture f("asr", true);
    f.word(0.0, 1.25);
    f.word(1.5, 1.6);
    const auto result = f.chunk(2.0);
    // 1.25 s in 0.5 s windows every 0.25 s: four sub-segments; thinning by 2 keeps two.
    EXPECT_EQ(result.first.timestamps.size(), 4u);
    ASSERT_EQ(result.second.timestamps.size(), 2u);
    EXPECT_EQ(result.second.embeddings.dimensions, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(result.second.timestamps[1].first, 0.5);
}
