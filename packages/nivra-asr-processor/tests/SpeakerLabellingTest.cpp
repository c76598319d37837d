/*
 * Checks how cluster labels and window times become speaker turns, on inputs small enough to work
 * out by hand. makeSegments returns a pair, the merged turns first and the overlap-free turns
 * second. The remaining tests cover renaming speakers, averaging embeddings by label and
 * renumbering labels, where either the order of first appearance or the label's value decides the
 * result.
 */
#include <gtest/gtest.h>

#include <string>

#include "ClusteringTestSupport.h"
#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-common/VmsException.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

TEST(SpeakerLabellingTest, MakesLabelsWithPrefix) {
    EXPECT_EQ(makeLabel(0, ""), "0");
    EXPECT_EQ(makeLabel(12, "speaker_"), "speaker_12");
    // The largest 64-bit label has to print in full and without a sign.
    EXPECT_EQ(makeLabel(18446744073709551615ull, "x"), "x18446744073709551615");
}

TEST(SpeakerLabellingTest, SplitsOverlapsAtTheirMidpointsAndMergesTouchingTurns) {
    // Windows 0 and 1 overlap from 0.75 to 1.5, so both are cut at 1.125; windows 1 and 2 overlap
    // from 1.5 to 2.25 and are cut at 1.875. The first two then touch and share label 0, so they
    // merge into one turn.
    const auto [merged, resolved] = makeSegments({0, 0, 1}, {{0.0, 1.5}, {0.75, 2.25}, {1.5, 3.0}}, "speaker_");
    expectTurns(resolved, {{0.0, 1.125, "speaker_0"}, {1.125, 1.875, "speaker_0"}, {1.875, 3.0, "speaker_1"}});
    expectTurns(merged, {{0.0, 1.875, "speaker_0"}, {1.875, 3.0, "speaker_1"}});
}

TEST(SpeakerLabellingTest, KeepsTurnsApartAcrossAGap) {
    struct Case {
        double secondStart;
        std::size_t turns;
    };
    // A gap of 1e-5 s or more separates; less joins.
    for (const Case& c : {Case{1.0, 1}, Case{1.000009, 1}, Case{1.00002, 2}, Case{2.0, 2}}) {
        SCOPED_TRACE(c.secondStart);
        const auto [merged, resolved] = makeSegments({4, 4}, {{0.0, 1.0}, {c.secondStart, 3.0}}, "");
        // Joining shows in merged alone; resolved keeps one turn per window.
        EXPECT_EQ(resolved.size(), 2u);
        ASSERT_EQ(merged.size(), c.turns);
        EXPECT_EQ(merged.front().start, 0.0);
        EXPECT_EQ(merged.back().end, 3.0);
        EXPECT_EQ(merged.back().speaker, "4");
    }
    const auto [merged, resolved] = makeSegments({7}, {{2.0, 3.5}}, "speaker_");
    expectTurns(merged, {{2.0, 3.5, "speaker_7"}});
    expectTurns(resolved, {{2.0, 3.5, "speaker_7"}});
}

TEST(SpeakerLabellingTest, RefusesEmptyTurnsAndMissingWindowTimes) {
    expectInvalid([] { makeSegments({}, {}, "speaker_"); }, "Empty lines collection");
    expectInvalid([] { resolveOverlaps({}); }, "Empty lines collection");
    expectInvalid([] { mergeAdjacentTurns({}); }, "Empty lines collection");
    // Fewer times than labels would read past the times.
    expectInvalid(
        [] {
            makeSegments({0, 1, 1}, {{0.0, 1.0}, {1.0, 2.0}}, "speaker_");
        },
        "makeSegments: the number of window times must equal the number of labels, but there are 2 times "
        "and 3 labels");
}

TEST(SpeakerLabellingTest, NamesSpeakersInOrderOfFirstAppearance) {
    struct Case {
        std::vector<std::string> speakers;
        std::vector<std::string> expected;
    };
    // Digits in the old names play no part: "speaker_3" comes first and becomes "speaker_0". The
    // swapped pair shows that a new name must not be taken for an old one when it is already in
    // the list.
    const Case cases[] = {
        {{"speaker_3", "speaker_1", "speaker_3", "speaker_0"}, {"speaker_0", "speaker_1", "speaker_0", "speaker_2"}},
        {{"7", "2", "7"}, {"speaker_0", "speaker_1", "speaker_0"}},
        {{"speaker_1", "speaker_0"}, {"speaker_0", "speaker_1"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speakers.size());
        std::vector<SpeakerTurn> turns;
        for (const std::string& speaker : c.speakers)
            turns.push_back({0.0, 1.0, speaker});
        assignSpeakerNames(turns);
        std::vector<std::string> names;
        for (const SpeakerTurn& turn : turns)
            names.push_back(turn.speaker);
        EXPECT_EQ(names, c.expected);
    }
}

TEST(SpeakerLabellingTest, AveragesEmbeddingsPerLabel) {
    const Matrix embeddings(3, 2, {1.0f, 2.0f, 3.0f, 6.0f, 5.0f, -1.0f});
    // The label is the row of the result: row 0 is the third embedding alone, row 1 averages the
    // first two, (1 + 3) / 2 = 2 and (2 + 6) / 2 = 4.
    const Matrix means = meanEmbeddingPerLabel(embeddings, {1, 1, 0});
    ASSERT_EQ(means.rows(), 2u);
    ASSERT_EQ(means.cols(), 2u);
    EXPECT_FLOAT_EQ(means[0][0], 5.0f);
    EXPECT_FLOAT_EQ(means[0][1], -1.0f);
    EXPECT_FLOAT_EQ(means[1][0], 2.0f);
    EXPECT_FLOAT_EQ(means[1][1], 4.0f);
}

TEST(SpeakerLabellingTest, ALabelWithoutMembersKeepsAZeroMean) {
    const Matrix embeddings(2, 2, {1.0f, 2.0f, 3.0f, 4.0f});
    // The highest label, 2, sets the number of rows to three, so unused label 1 still has a row.
    const Matrix means = meanEmbeddingPerLabel(embeddings, {2, 0});
    ASSERT_EQ(means.rows(), 3u);
    EXPECT_EQ(means[1][0], 0.0f);
    EXPECT_EQ(means[1][1], 0.0f);
    EXPECT_FLOAT_EQ(means[2][1], 2.0f);
    EXPECT_EQ(meanEmbeddingPerLabel(embeddings, {}).size(), 0u);
}

TEST(SpeakerLabellingTest, RelabelsInOrderOfFirstAppearance) {
    // 5, 2, 9, 0 and the largest 64-bit value become 0 to 4. Such a label rules out a lookup table
    // indexed by label.
    std::vector<std::uint64_t> labels{5, 5, 2, 9, 2, 0, 18446744073709551615ull};
    relabelInOrderOfAppearance(labels);
    EXPECT_EQ(labels, (std::vector<std::uint64_t>{0, 0, 1, 2, 1, 3, 4}));
    std::vector<std::uint64_t> none;
    relabelInOrderOfAppearance(none);
    EXPECT_TRUE(none.empty());
}
