/*
 * Feeds hand-made token lists, score tables and tensors to the free functions behind beam decoding
 * and checks the exact values that come out. The functions form a path: beamDecodeWithGivenState
 * advances a decoder state and fills BeamOutputs, extractBestBeamTokens turns one beam into
 * BestBeamTokens, and assembleWords joins those into timed words. The word cases skip the decoder
 * and build their input with a small helper. Tensor copying and the mean with its deviation are
 * checked on their own.
 */
#include "nivra-asr-processor/AsrBeamDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ctc-decoder/CtcDecoderState.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Tensor.h"

using namespace NIVRA::ASR;

namespace {

BestBeamTokens tokens(std::vector<std::string> texts, std::vector<std::int32_t> frames, std::vector<std::int16_t> marks = {}) {
    BestBeamTokens t;
    t.texts = std::move(texts);
    t.frames = std::move(frames);
    // Sizes come from t.texts because the parameter has already been moved from. Without marks,
    // each token gets mark 0.
    t.probabilities.assign(t.texts.size(), 0.9);
    t.marks = marks.empty() ? std::vector<std::int16_t>(t.texts.size(), 0) : std::move(marks);
    return t;
}

}  // namespace

TEST(AsrBeamDecoderTest, SmoothsTokenFramesIntoAnIncreasingRun) {
    // Starts must strictly increase with no token lost. In {4, 12, 6, 8} the 12 is out of order
    // and gets 5, the one frame left between 4 and 6.
    const struct {
        std::vector<std::int32_t> in;
        std::vector<std::int32_t> starts;
    } cases[] = {
        {{5, 3, 9}, {3, 4, 9}},
        {{4, 12, 6, 8}, {4, 5, 6, 8}},
        {{7}, {7}},
        {{2, 2, 2}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts(c.in.size());
        // No text begins with "##", so each token becomes a word of its own and its start shows
        // the smoothed frame.
        for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = "w" + std::to_string(i);
        const auto words = assembleWords(tokens(texts, c.in), {}, 0);
        ASSERT_EQ(words.size(), c.starts.size());
        for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i].startFrame, c.starts[i]) << i;
    }
}

TEST(AsrBeamDecoderTest, GroupsPiecesIntoWordsWithTheirEnds) {
    // One marked piece makes the whole word boosted, and the word's confidence is 0.4, not the
    // mean 0.65. The offset 100 is added to the frames: 10 becomes 110.
    auto t = tokens({"hel", "##lo", "world"}, {10, 12, 20}, {0, 1, 0});
    t.probabilities = {0.9, 0.4, 0.8};
    const auto words = assembleWords(t, {}, 100);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "hel##lo");
    EXPECT_EQ(words[0].startFrame, 110);
    EXPECT_EQ(words[0].endFrame, 112);  // the next word starts 8 frames later: too far
    EXPECT_DOUBLE_EQ(words[0].confidence, 0.4);
    EXPECT_TRUE(words[0].boosted);
    EXPECT_EQ(words[1].startFrame, 120);
    EXPECT_EQ(words[1].endFrame, 121);  // one token: one frame long
    EXPECT_FALSE(words[1].boosted);

    // A gap of 4 frames stretches the first word to the next start, 24. With a gap of 6 it ends
    // one frame after its own start, at 21.
    const auto near = assembleWords(tokens({"a", "b"}, {20, 24}), {}, 0);
    EXPECT_EQ(near[0].endFrame, 24);
    const auto far = assembleWords(tokens({"a", "b"}, {20, 26}), {}, 0);
    EXPECT_EQ(far[0].endFrame, 21);
    // A continuation piece with no word before it starts a word and keeps its "##".
    const auto leading = assembleWords(tokens({"##ing", "x"}, {1, 9}), {}, 0);
    EXPECT_EQ(leading[0].text, "##ing");
    EXPECT_TRUE(assembleWords(tokens({}, {}), {}, 0).empty());
}

TEST(AsrBeamDecoderTest, DecodesAChunkAndPicksTheLowestScoredBeam) {
    const std::vector<std::string> labels{"a", "b", ""};
    NIVRA::CTC::CtcDecoderState state(labels, labels, 8, 1.0, 3, 2, 0, nullptr, nullptr);
    std::vector<std::vector<double>> scores{std::vector<double>(8, 1.0)};
    std::vector<std::vector<std::int32_t>> counts{std::vector<std::int32_t>(8, 0)};
    BeamOutputs outputs;
    const ProbabilityBlock block{{0.1, 0.7, 0.2}, {0.1, 0.7, 0.2}};
    // The flag false says the stream goes on: the state moves two frames ahead, but no beam is
    // returned and the scores stay as they were.
    beamDecodeWithGivenState({block}, 1, state, {false}, scores, counts, outputs);
    ASSERT_EQ(outputs.outputTokens.size(), 1u);
    EXPECT_TRUE(outputs.outputTokens[0].empty());
    EXPECT_EQ(scores[0][0], 1.0);
    EXPECT_EQ(state.timeStep(), 2);

    const ProbabilityBlock next{{0.1, 0.1, 0.8}};
    BeamOutputs decoded;
    beamDecodeWithGivenState({next}, 1, state, {true}, scores, counts, decoded);
    ASSERT_FALSE(decoded.outputTokens[0].empty());
    // Token frames count from the start of the state, so the history needs both chunks. Frame 0
    // lies in the first.
    const ProbabilityHistory history{block, next};
    const auto best = extractBestBeamTokens(history, scores, decoded, labels, true, -1);
    ASSERT_EQ(best.texts, std::vector<std::string>{"b"});
    // The softmax of the row as the network gave it.
    EXPECT_NEAR(best.probabilities[0], std::exp(0.7) / (std::exp(0.1) + std::exp(0.7) + std::exp(0.2)), 1e-12);
    const auto late = extractBestBeamTokens(history, scores, decoded, labels, false, 1);
    EXPECT_TRUE(late.texts.empty());  // "b" was best at frame 0
}

TEST(AsrBeamDecoderTest, TokenProbabilitiesAreSafeSoftmaxValuesOfKeptFrames) {
    BeamOutputs outputs;
    outputs.outputTokens = {{{1}, {0}}};
    outputs.outputTimestamps = {{{1}, {0}}};
    outputs.outputMarks = {{{0}, {1}}};
    // Slot 2 has the lowest score but no beam, so it must be passed over. Beam 0 then gives token
    // 1, "y".
    const std::vector<std::vector<double>> scores{{5.0, 5.0, 0.5}};  // a tie: the first wins; slot 3 was not returned
    const ProbabilityHistory history{{{0.0, 0.0}}, {{100.0, 200.0}}};
    const auto best = extractBestBeamTokens(history, scores, outputs, {"x", "y"}, true, -1);
    ASSERT_EQ(best.texts, std::vector<std::string>{"y"});
    EXPECT_NEAR(best.probabilities[0], 1.0, 1e-12);  // a logit of 200 is no NaN
    // Frame 5 lies outside the two frames of history, which must throw rather than read past the
    // end.
    outputs.outputTimestamps = {{{5}, {0}}};
    EXPECT_THROW(extractBestBeamTokens(history, scores, outputs, {"x", "y"}, true, -1),
                 NIVRA::COMMON::VmsInvalidRangeException);
}

TEST(AsrBeamDecoderTest, CopiesFramesFromTheEndOfAnOutput) {
    std::vector<float> data(100 * 2);
    // Integer division stores the row number in both columns, so a copied value tells which row it
    // came from.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i / 2);
    NIVRA::INFER::Tensor output;
    output.shape = {1, 100, 2};
    output.elementType = NIVRA::INFER::InferElementType::FP32;
    output.data = data.data();
    const struct {
        int offset;
        int count;
        std::uint64_t firstRow;
        std::uint64_t rows;
    } cases[] = {{39, 32, 60, 32}, {150, 32, 0, 32}, {5, 32, 94, 6}};
    for (const auto& c : cases) {
        FrameBlock block;
        copyFramesToTensor(output, c.offset, c.count, block);
        ASSERT_EQ(block.dims, (std::vector<std::uint64_t>{c.rows, 2}));
        EXPECT_EQ(block.data.front(), static_cast<float>(c.firstRow));
        EXPECT_EQ(block.data.back(), static_cast<float>(c.firstRow + c.rows - 1));
    }
    FrameBlock block;
    // Another element type is not read as floats.
    output.elementType = NIVRA::INFER::InferElementType::I32;
    EXPECT_THROW(copyFramesToTensor(output, 0, 1, block), NIVRA::COMMON::VmsInvalidRangeException);
    // The type is put back first, so that the next throw can come from the missing batch dimension
    // alone.
    output.elementType = NIVRA::INFER::InferElementType::FP32;
    output.shape = {100, 2};
    EXPECT_THROW(copyFramesToTensor(output, 0, 1, block), NIVRA::COMMON::VmsInvalidRangeException);
}

TEST(AsrBeamDecoderTest, MeanAndDeviation) {
    // The deviation comes first in the pair. It divides by the count: squares summing to 5, over 4
    // values, give 1.25.
    const auto [deviation, mean] = meanAndStd({1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_FLOAT_EQ(mean, 2.5f);
    EXPECT_FLOAT_EQ(deviation, std::sqrt(1.25f));
}
