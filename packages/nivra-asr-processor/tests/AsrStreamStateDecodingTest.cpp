// A stream's state driven chunk by chunk through its decoder, the way the speech
// processor drives it: partial decodes, full decodes with decoder resets that
// prime the new decoder with the kept history, and the last, shorter chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "ctc-decoder/CtcDecoderState.h"
#include "nivra-asr-processor/AsrBeamDecoder.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/WordTs.h"

using namespace NIVRA::ASR;
using NIVRA::CTC::CtcDecoderState;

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

class StreamDriver {
public:
    static constexpr std::uint64_t kContextChunks = 3;
    static constexpr std::uint64_t kResetEvery = 2;
    static constexpr std::int32_t kFramesPerChunk = 10;
    static constexpr std::size_t kBeamSize = 8;

    std::unique_ptr<CtcDecoderState> newDecoder() const {
        return std::make_unique<CtcDecoderState>(m_labels, kTokens, kBeamSize, 1.0, kTokens.size(), kBlank, 1, nullptr,
                                                 nullptr);
    }

    void decodeStep(AsrStreamState& state, const ProbabilityChunk& chunk, bool last) const {
        state.appendProbabilities(chunk);
        if (last) {
            FrameWordTs pending;
            auto words = fullDecode(state, chunk, pending);
            state.commitWords(words, pending, 0);
            return;
        }
        state.trimProbabilityHistory(chunk, kContextChunks);
        if (state.resetCountdown < 2) {
            FrameWordTs pending;
            auto words = fullDecode(state, chunk, pending);
            state.commitWords(words, pending, static_cast<std::int32_t>(kResetEvery) * kFramesPerChunk);
            state.decoderState = newDecoder();
            state.decodedChunks = {state.probabilityHistory};
            partialDecode(state, state.probabilityHistory);
            state.resetCountdown = kResetEvery;
            state.beforeFirstReset = false;
        } else {
            --state.resetCountdown;
            partialDecode(state, chunk);
        }
        state.updateHistoryOffset();
    }

private:
    void partialDecode(AsrStreamState& state, const ProbabilityChunk& chunk) const {
        std::vector<std::vector<double>> scores{std::vector<double>(kBeamSize, 1.0)};
        std::vector<std::vector<std::int32_t>> counts{std::vector<std::int32_t>(kBeamSize, 0)};
        BeamOutputs outputs;
        beamDecodeWithGivenState(chunk, 1, *state.decoderState, {false}, scores, counts, outputs);
    }

    // The words of the frames not committed yet, counted from the first of them,
    // and in pending the whole first word when it began in the primed frames.
    std::vector<FrameWordTs> fullDecode(AsrStreamState& state, const ProbabilityChunk& chunk,
                                        FrameWordTs& pending) const {
        std::vector<std::vector<double>> scores{std::vector<double>(kBeamSize, 1.0)};
        std::vector<std::vector<std::int32_t>> counts{std::vector<std::int32_t>(kBeamSize, 0)};
        BeamOutputs outputs;
        beamDecodeWithGivenState(chunk, 1, *state.decoderState, {true}, scores, counts, outputs);
        return state.readPassWords(scores, outputs, kTokens, {}, pending);
    }

    std::vector<std::string> m_labels = decoderLabels();
};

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

    StreamDriver driver;
    AsrStreamState state(0, StreamDriver::kResetEvery, nullptr, nullptr, driver.newDecoder());
    for (std::size_t start = 0; start < frames.size(); start += StreamDriver::kFramesPerChunk) {
        const std::size_t end = std::min(frames.size(), start + StreamDriver::kFramesPerChunk);
        const ProbabilityChunk chunk{ProbabilityBlock(frames.begin() + static_cast<std::ptrdiff_t>(start),
                                                      frames.begin() + static_cast<std::ptrdiff_t>(end))};
        driver.decodeStep(state, chunk, end == frames.size());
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
        EXPECT_NEAR(tokens[i].confidence, expected[i].confidence, 1e-9);
        EXPECT_EQ(timed[i].start, expected[i].startSeconds);
        EXPECT_EQ(timed[i].end, expected[i].endSeconds);
    }
}
