// A stream's state driven chunk by chunk through the speech processor's decode step:
// partial decodes, full decodes with decoder resets that prime the new decoder with
// the kept history, and the last, shorter chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "nivra-asr-processor/AsrStreamDecoder.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/WordTs.h"

using namespace NIVRA::ASR;

namespace {

// "<unk>", the network's tokens, and the blank last.
const std::vector<std::string> kTokens{"<unk>", "wor", "##ld", "hel", "##lo", "good", "day", "now", ""};
constexpr std::size_t kBlank = 8;

// The decoder's labels: the character 100 + i for token i, empty for the blank.
std::vector<std::string> decoderLabels() {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i + 1 < kTokens.size(); ++i)
        labels.emplace_back(1, static_cast<char>(100 + i));
    labels.emplace_back();
    return labels;
}

// The acoustic network's log-probabilities: label with probability p, the rest
// shared evenly.
std::vector<double> frame(std::size_t label, double p) {
    std::vector<double> row(kTokens.size(), std::log((1.0 - p) / static_cast<double>(kTokens.size() - 1)));
    row[label] = std::log(p);
    return row;
}

constexpr std::uint64_t kContextChunks = 3;
constexpr std::uint64_t kResetEvery = 2;
constexpr std::size_t kFramesPerChunk = 10;

AsrStreamDecoder decoder() {
    AsrStreamDecoderSettings settings;
    settings.labels = decoderLabels();
    settings.tokens = kTokens;
    settings.beamSize = 8;
    settings.cutoffProb = 1.0;
    settings.cutoffTopN = kTokens.size();
    settings.logInput = 1;
    settings.numProcesses = 1;
    settings.resetEvery = kResetEvery;
    settings.contextChunks = kContextChunks;
    return AsrStreamDecoder(std::move(settings));
}

// A chunk of the network's output as the processor takes it: {frames, labels} floats.
FrameBlock block(const std::vector<std::vector<double>>& frames, std::size_t start, std::size_t end) {
    FrameBlock out;
    for (std::size_t f = start; f < end; ++f)
        out.data.insert(out.data.end(), frames[f].begin(), frames[f].end());
    out.dims = {end - start, kTokens.size()};
    return out;
}

}  // namespace

// Chunks of 10 frames, resets after chunks 2 and 4, three chunks of context (more
// than a reset period spans), and a last chunk of 6 frames. "hel" is committed
// before the first reset; its "##lo" comes after it, too far from it to join by
// frames alone, and the decoder that saw both hands over the whole word.
TEST(AsrStreamStateDecodingTest, CommitsTheStreamsWordsAcrossResets) {
    struct Token {
        std::int32_t frame;
        std::size_t label;
        double p;
    };
    const Token spoken[] = {{3, 1, 0.8},  {5, 2, 0.9},   {15, 3, 0.95}, {21, 4, 0.7},
                            {25, 5, 0.9}, {33, 6, 0.85}, {43, 7, 0.9}};
    std::vector<std::vector<double>> frames(46, frame(kBlank, 0.9));
    for (const Token& t : spoken)
        frames[static_cast<std::size_t>(t.frame)] = frame(t.label, t.p);

    const AsrStreamDecoder steps = decoder();
    AsrStreamState state(0, kResetEvery, nullptr, nullptr, steps.newDecoderState(nullptr));
    for (std::size_t start = 0; start < frames.size(); start += kFramesPerChunk) {
        const std::size_t end = std::min(frames.size(), start + kFramesPerChunk);
        steps.decodeStep(state, block(frames, start, end), end == frames.size());
    }
    EXPECT_FALSE(state.beforeFirstReset);
    EXPECT_EQ(state.frameOffset, 40);

    const auto tokens = state.getTokens();
    const struct {
        const char* text;
        std::int32_t start;
        std::int32_t end;
        double confidence;
        double startSeconds;
        double endSeconds;
    } expected[] = {
        {"world", 3, 5, 0.8, 0.08, 0.24},  {"hello", 15, 25, 0.7, 1.04, 1.84}, {"good", 25, 26, 0.9, 1.84, 1.92},
        {"day", 33, 34, 0.85, 2.48, 2.56}, {"now", 43, 44, 0.9, 3.28, 3.36},
    };
    ASSERT_EQ(tokens.size(), std::size(expected));
    const auto timed = convertWordsToSeconds(tokens, 2, 0.08);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(tokens[i].text, expected[i].text);
        EXPECT_EQ(tokens[i].startFrame, expected[i].start);
        EXPECT_EQ(tokens[i].endFrame, expected[i].end);
        // The network's output is single precision.
        EXPECT_NEAR(tokens[i].confidence, expected[i].confidence, 1e-6);
        EXPECT_EQ(timed[i].start, expected[i].startSeconds);
        EXPECT_EQ(timed[i].end, expected[i].endSeconds);
    }
}
