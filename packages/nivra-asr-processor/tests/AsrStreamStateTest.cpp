#include <gtest/gtest.h>

#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsInvalidRangeException;

namespace {

const std::string kMark = "\xE2\x96\x81";

AsrStreamState makeState() {
    return AsrStreamState(0, 3, nullptr, nullptr, nullptr);
}

// A chunk of one batch whose frames hold their own (chunk, frame) numbers.
ProbabilityChunk chunk(int number, std::size_t frames) {
    ProbabilityBlock block;
    for (std::size_t f = 0; f < frames; ++f)
        block.push_back({static_cast<double>(number), static_cast<double>(f)});
    return {block};
}

FrameWordTs word(std::string text, std::int32_t start, std::int32_t end, double confidence = 0.9) {
    FrameWordTs w;
    w.text = std::move(text);
    w.startFrame = start;
    w.endFrame = end;
    w.confidence = confidence;
    return w;
}

std::vector<std::string> texts(const std::vector<FrameWordTs>& words) {
    std::vector<std::string> out;
    for (const auto& w : words)
        out.push_back(w.text);
    return out;
}

FloatTensor block(std::uint64_t rows, std::uint64_t width, float first) {
    FloatTensor t;
    t.dimensions = {rows, width};
    for (std::uint64_t i = 0; i < rows * width; ++i)
        t.data.push_back(first + static_cast<float>(i));
    return t;
}

FrameEmbeddings record(std::uint64_t rows, std::uint64_t width, float first) {
    FrameEmbeddings r;
    r.embeddings = block(rows, width, first);
    for (std::uint64_t i = 0; i < rows; ++i) {
        r.timestamps.emplace_back(first + i, first + i + 0.5);
        r.properties.push_back({1000 + i, 0.25f});
    }
    return r;
}

std::vector<float> values(const NIVRA::Containers::Matrix& m) {
    return {m.data(), m.data() + m.size()};
}

}  // namespace

TEST(AsrStreamStateTest, HistoryKeepsTheNewestChunks) {
    for (const std::uint64_t keep : {1u, 3u}) {
        SCOPED_TRACE(keep);
        auto state = makeState();
        for (int n = 0; n < 6; ++n) {
            state.trimProbabilityHistory(chunk(n, 25), keep);
            const int oldest = std::max(0, n + 1 - static_cast<int>(keep));
            ASSERT_EQ(state.probabilityHistory.size(), 1u);
            const ProbabilityBlock& frames = state.probabilityHistory[0];
            ASSERT_EQ(frames.size(), 25u * static_cast<std::size_t>(n + 1 - oldest));
            for (std::size_t f = 0; f < frames.size(); ++f) {
                EXPECT_EQ(frames[f][0], oldest + static_cast<int>(f / 25)) << f;
                EXPECT_EQ(frames[f][1], static_cast<double>(f % 25)) << f;
            }
        }
    }
    auto state = makeState();
    EXPECT_THROW(state.trimProbabilityHistory(chunk(0, 25), 0), VmsInvalidParameterException);
}

// Three chunks of context and a reset every two: after a reset the history still
// grows, but the decoder's new frames begin where its priming ended.
TEST(AsrStreamStateTest, HistoryOffsetIsWhereTheDecodersPrimingEnds) {
    auto state = makeState();
    state.updateHistoryOffset();
    EXPECT_EQ(state.historyFrames, 0);
    for (int n = 0; n < 2; ++n) {
        state.appendProbabilities(chunk(n, 25));
        state.trimProbabilityHistory(chunk(n, 25), 3);
    }
    state.decodedChunks = {state.probabilityHistory};
    state.updateHistoryOffset();
    EXPECT_EQ(state.historyFrames, 50);

    state.appendProbabilities(chunk(2, 25));
    state.trimProbabilityHistory(chunk(2, 25), 3);
    state.updateHistoryOffset();
    EXPECT_EQ(state.probabilityHistory[0].size(), 75u);
    EXPECT_EQ(state.historyFrames, 50);
}

TEST(AsrStreamStateTest, MergesAPassIntoTheTokens) {
    FrameWordTs boostedPiece = word("##lo", 2, 4, 0.5);
    boostedPiece.boosted = true;
    const struct {
        const char* name;
        std::vector<FrameWordTs> before;
        std::vector<FrameWordTs> pass;
        std::int32_t offset;
        std::vector<FrameWordTs> after;
    } cases[] = {
        {"a piece 2 frames after the last token joins it",
         {word("hel", 10, 12)},
         {boostedPiece, word("day", 9, 10)},
         12,
         {word("hel##lo", 10, 16, 0.5), word("day", 21, 22)}},
        {"a piece 5 frames after stays apart",
         {word("hel", 10, 12)},
         {word("##lo", 5, 6)},
         12,
         {word("hel", 10, 12), word("##lo", 17, 18)}},
        {"only the first word continues",
         {word("hel", 10, 12)},
         {word("a", 0, 1), word("##b", 1, 2)},
         12,
         {word("hel", 10, 12), word("a", 12, 13), word("##b", 13, 14)}},
        {"a token ending well before the pass is not continued",
         {word("hel", 10, 12)},
         {word("##lo", -3, -2)},
         16,
         {word("hel", 10, 12), word("##lo", 13, 14)}},
        {"a lone word-start mark goes before a new word",
         {word("hel", 10, 12), word(kMark, 12, 13)},
         {word("day", 1, 2)},
         12,
         {word("hel", 10, 12), word("day", 13, 14)}},
        {"and stays before a continuation",
         {word("hel", 10, 12), word(kMark, 12, 13)},
         {word("##s", 9, 10)},
         12,
         {word("hel", 10, 12), word(kMark, 12, 13), word("##s", 21, 22)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        state.tokens = c.before;
        state.mergeWords(c.pass, c.offset);
        ASSERT_EQ(texts(state.tokens), texts(c.after));
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(state.tokens[i].startFrame, c.after[i].startFrame) << i;
            EXPECT_EQ(state.tokens[i].endFrame, c.after[i].endFrame) << i;
            EXPECT_DOUBLE_EQ(state.tokens[i].confidence, c.after[i].confidence) << i;
        }
    }
    auto joined = makeState();
    joined.tokens = {word("hel", 10, 12)};
    joined.tokens[0].hotword = "Hel";
    joined.mergeWords({boostedPiece}, 12);
    EXPECT_TRUE(joined.tokens[0].hotword.empty());
    EXPECT_TRUE(joined.tokens[0].boosted);
}

TEST(AsrStreamStateTest, CommitsAPassAndMovesTheOffsetOn) {
    auto state = makeState();
    state.tokens = {word("wor##ld", 3, 5), word("hel", 15, 16)};
    state.frameOffset = 20;
    // The whole first word replaces the last token and the pass's own piece of it.
    std::vector<FrameWordTs> pass{word("##lo", 1, 5), word("good", 5, 6)};
    state.commitWords(pass, word("hel##lo", -5, 5), 20);
    EXPECT_TRUE(pass.empty());
    EXPECT_EQ(texts(state.tokens), (std::vector<std::string>{"wor##ld", "hel##lo", "good"}));
    EXPECT_EQ(state.tokens[1].startFrame, 15);
    EXPECT_EQ(state.tokens[1].endFrame, 25);
    EXPECT_EQ(state.tokens[2].startFrame, 25);
    EXPECT_EQ(state.frameOffset, 40);

    // Without one, the pass is merged at the offset it came with.
    pass = {word("day", 3, 4)};
    state.commitWords(pass, FrameWordTs{}, 0);
    EXPECT_EQ(state.tokens.back().text, "day");
    EXPECT_EQ(state.tokens.back().startFrame, 43);
    EXPECT_EQ(state.frameOffset, 40);
}

TEST(AsrStreamStateTest, TokensComeOutWithoutTheirMarks) {
    auto state = makeState();
    // U+0101 ends in the byte 0x81 that the mark ends in: the mark goes whole.
    state.tokens = {word(kMark + "na\xC4\x81##ive", 1, 4, 0.7), word("##lo", 5, 6), word(kMark, 6, 7)};
    const auto out = state.getTokens();
    EXPECT_EQ(texts(out), (std::vector<std::string>{"na\xC4\x81ive", "lo", ""}));
    EXPECT_EQ(out[0].startFrame, 1);
    EXPECT_EQ(out[0].endFrame, 4);
    EXPECT_DOUBLE_EQ(out[0].confidence, 0.7);
    EXPECT_EQ(state.tokens[0].text, kMark + "na\xC4\x81##ive");
}

TEST(AsrStreamStateTest, WordsTakeTheSmallestConfidenceOfTheirTokens) {
    auto state = makeState();
    for (const double c : {0.5, 0.5, 0.5, 0.5, 0.9, 0.6, 0.8, 0.3})
        state.tokens.push_back(word("t", 0, 1, c));
    RangedFrameWord ranged;
    ranged.text = "word";
    ranged.startFrame = 8;
    ranged.endFrame = 12;
    ranged.hotword = "Word";
    ranged.boosted = true;
    ranged.firstToken = 4;
    ranged.endToken = 7;
    RangedFrameWord single = ranged;
    single.endToken = 4;  // no range past the first token: that token alone
    state.rangedWords = {ranged, single};
    const auto out = state.getWords();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].confidence, 0.6);
    EXPECT_EQ(out[0].text, "word");
    EXPECT_EQ(out[0].startFrame, 8);
    EXPECT_EQ(out[0].endFrame, 12);
    EXPECT_TRUE(out[0].hotword.empty());
    EXPECT_FALSE(out[0].boosted);
    EXPECT_EQ(out[0].firstToken, 4u);
    EXPECT_EQ(out[0].endToken, 7u);
    EXPECT_DOUBLE_EQ(out[1].confidence, 0.9);

    for (const auto& [first, end] : {std::pair<std::uint64_t, std::uint64_t>{8, 9}, {7, 9}, {8, 0}}) {
        SCOPED_TRACE(first);
        ranged.firstToken = first;
        ranged.endToken = end;
        state.rangedWords = {ranged};
        EXPECT_THROW(state.getWords(), VmsInvalidRangeException);
    }
}

TEST(AsrStreamStateTest, StreamEmbeddingsAreAppendedRowByRow) {
    auto state = makeState();
    state.addStreamEmbeddings(record(2, 3, 0), record(1, 2, 100));
    state.addStreamEmbeddings(record(1, 3, 10), FrameEmbeddings{});
    EXPECT_EQ(state.embeddings.rows(), 3u);
    EXPECT_EQ(state.embeddings.cols(), 3u);
    EXPECT_EQ(values(state.embeddings), (std::vector<float>{0, 1, 2, 3, 4, 5, 10, 11, 12}));
    EXPECT_EQ(state.embeddingTimes.size(), 3u);
    EXPECT_EQ(state.embeddingTimes[2].first, 10.0);
    EXPECT_EQ(state.speechItems.size(), 3u);
    EXPECT_EQ(state.speechItems[1].sampleCount, 1001u);
    // The record without time pairs left the auxiliary members as they were.
    EXPECT_EQ(values(state.auxEmbeddings), (std::vector<float>{100, 101}));
    EXPECT_EQ(state.auxEmbeddingTimes.size(), 1u);
    EXPECT_EQ(state.auxSpeechItems.size(), 1u);

    FrameEmbeddings shortData = record(2, 3, 0);
    shortData.embeddings.data.pop_back();
    FrameEmbeddings missingTime = record(2, 3, 0);
    missingTime.timestamps.pop_back();
    const struct {
        const char* name;
        FrameEmbeddings main;
        FrameEmbeddings auxiliary;
    } refused[] = {
        {"main width differs", record(1, 4, 0), FrameEmbeddings{}},
        {"auxiliary width differs", record(1, 3, 0), record(1, 3, 0)},
        {"data short of its dimensions", shortData, FrameEmbeddings{}},
        {"a row without its time", missingTime, FrameEmbeddings{}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(state.addStreamEmbeddings(c.main, c.auxiliary), VmsInvalidParameterException);
        EXPECT_EQ(state.embeddings.rows(), 3u);
        EXPECT_EQ(state.embeddingTimes.size(), 3u);
        EXPECT_EQ(state.speechItems.size(), 3u);
        EXPECT_EQ(state.auxEmbeddings.rows(), 1u);
        EXPECT_EQ(state.auxEmbeddingTimes.size(), 1u);
    }
}

TEST(AsrStreamStateTest, ARecordOfRowsWithoutWidthIsRefusedBeforeAnythingIsAppended) {
    // Into empty members no width is compared, so only the record's own shape can
    // refuse it; refused, neither record may have been half appended.
    const struct {
        const char* name;
        FrameEmbeddings main;
        FrameEmbeddings auxiliary;
    } refused[] = {
        {"auxiliary of {1, 0}", record(2, 3, 0), record(1, 0, 100)},
        {"main of {1, 0}", record(1, 0, 0), record(1, 2, 100)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto state = makeState();
        EXPECT_THROW(state.addStreamEmbeddings(c.main, c.auxiliary), VmsInvalidParameterException);
        EXPECT_EQ(state.embeddings.rows(), 0u);
        EXPECT_EQ(state.embeddingTimes.size(), 0u);
        EXPECT_EQ(state.speechItems.size(), 0u);
        EXPECT_EQ(state.auxEmbeddings.rows(), 0u);
        EXPECT_EQ(state.auxEmbeddingTimes.size(), 0u);
        EXPECT_EQ(state.auxSpeechItems.size(), 0u);
    }
    auto state = makeState();
    const FrameEmbeddings widthless = record(1, 0, 0);
    EXPECT_THROW(state.addEmbeddings(widthless.embeddings, widthless.timestamps, nullptr),
                 VmsInvalidParameterException);
    EXPECT_EQ(state.refinedEmbeddings.rows(), 0u);
    EXPECT_EQ(state.refinedEmbeddingTimes.size(), 0u);
}

namespace {

// Adds the block's row count to every value, so the rows it returns show how many
// rows it was given; keeps what it was given.
class CountingRefinement : public IEmbeddingRefinement {
public:
    explicit CountingRefinement(std::uint64_t context) : m_context(context) {}
    NIVRA::Containers::Matrix transformEmbeddings(const NIVRA::Containers::Matrix& x) const override {
        inputs.push_back(values(x));
        std::vector<float> out = values(x);
        for (float& v : out)
            v += static_cast<float>(x.rows()) * 1000.0f;
        return NIVRA::Containers::Matrix(x.rows(), x.cols(), std::move(out));
    }
    std::uint64_t contextSize() const override { return m_context; }
    mutable std::vector<std::vector<float>> inputs;

private:
    std::uint64_t m_context;
};

}  // namespace

TEST(AsrStreamStateTest, RefinedEmbeddingsAreRefinedWithTheNewestStoredRows) {
    CountingRefinement refinement(2);
    auto state = makeState();
    const auto first = record(1, 2, 0);
    state.addStreamEmbeddings(first, FrameEmbeddings{});
    state.addEmbeddings(first.embeddings, first.timestamps, &refinement);
    // The first block is refined alone.
    EXPECT_EQ(values(state.refinedEmbeddings), (std::vector<float>{1000, 1001}));

    const auto second = record(2, 2, 10);
    state.addStreamEmbeddings(second, FrameEmbeddings{});
    state.addEmbeddings(second.embeddings, second.timestamps, &refinement);
    // Then each block with the last two stored main rows below it: its own rows.
    ASSERT_EQ(refinement.inputs.size(), 2u);
    EXPECT_EQ(refinement.inputs[1], (std::vector<float>{10, 11, 12, 13, 10, 11, 12, 13}));
    EXPECT_EQ(values(state.refinedEmbeddings), (std::vector<float>{1000, 1001, 4010, 4011, 4012, 4013}));
    EXPECT_EQ(state.refinedEmbeddingTimes.size(), 3u);

    // Without a refinement the rows go in as they are.
    const auto third = record(1, 2, 20);
    state.addEmbeddings(third.embeddings, third.timestamps, nullptr);
    EXPECT_EQ(state.refinedEmbeddings.rows(), 4u);
    EXPECT_EQ(state.refinedEmbeddings[3][0], 20.0f);
    EXPECT_EQ(state.refinedEmbeddingTimes.back().first, 20.0);
}

TEST(AsrStreamStateTest, RefinedEmbeddingsRefuseABlockThatDoesNotFit) {
    auto state = makeState();
    const auto stored = record(2, 3, 0);
    state.addStreamEmbeddings(stored, FrameEmbeddings{});
    state.addEmbeddings(stored.embeddings, stored.timestamps, nullptr);

    FloatTensor shortData = block(2, 3, 0);
    shortData.data.pop_back();
    const struct {
        FloatTensor block;
        std::size_t times;
        const char* message;
    } cases[] = {
        {block(3, 3, 0), 2, "embeddings.dimensions[0] != timestamps.size()"},
        {block(1, 4, 0), 1, "embeddings.dimensions[1] != _embeddings.colSize()"},
        {shortData, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        const TimeRanges times(c.times, {1.0, 2.0});
        try {
            state.addEmbeddings(c.block, times, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const VmsInvalidParameterException& e) {
            if (c.message != nullptr) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(state.refinedEmbeddings.rows(), 2u);
        EXPECT_EQ(state.refinedEmbeddingTimes.size(), 2u);
    }
}

TEST(AsrStreamStateTest, AuxiliaryOutputIsAppendedAsDoubles) {
    auto state = makeState();
    state.appendAuxiliaryOutput(FrameBlock{{0.5f, 1.5f}, {1, 2}});
    state.appendAuxiliaryOutput(FrameBlock{{2.5f}, {1, 1}});
    EXPECT_EQ(state.auxiliaryOutput, (std::vector<double>{0.5, 1.5, 2.5}));
}
