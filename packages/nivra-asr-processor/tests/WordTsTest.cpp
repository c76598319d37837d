#include "nivra-asr-processor/WordTs.h"

#include <gtest/gtest.h>

using namespace NIVRA::ASR;

namespace {

FrameWordTs word(const std::string& text, int start, int end) { return {text, start, end, 0.9, "", false}; }

}  // namespace

TEST(WordTsTest, FramesBecomeSecondsRoundedToFiveDecimals) {
    EXPECT_TRUE(convertWordsToSeconds({}, 4, 0.08).empty());
    const auto one = convertWordsToSeconds({word("a", 2, 5)}, 4, 0.08);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].start, 0.0);  // before the offset: time 0
    EXPECT_EQ(one[0].end, 0.08);
    EXPECT_EQ(one[0].confidence, 0.9);
    // 7 x 0.04 x 100000 is 28000.000000000004 before rounding.
    EXPECT_EQ(convertWordsToSeconds({word("b", 0, 7)}, 0, 0.04)[0].end, 0.28);
}

TEST(WordTsTest, StartsNeverRunBackwards) {
    const struct {
        const char* name;
        std::vector<FrameWordTs> words;
        std::vector<std::pair<double, double>> times;
    } cases[] = {
        // Both start at or before the offset: the second is pushed to the first one's end.
        {"clamped", {word("a", 1, 6), word("b", 3, 8)}, {{0.0, 0.2}, {0.2, 0.6}}},
        // Starting inside the previous word shifts it, and the next one along.
        {"chain", {word("a", 4, 10), word("b", 8, 12), word("c", 13, 15)}, {{0.0, 0.6}, {0.6, 1.0}, {1.0, 1.2}}},
        // Laughter overlapping the next word is cut back to the word's start.
        {"laughter cut", {word("[Laughter]", 4, 10), word("b", 8, 12)}, {{0.0, 0.4}, {0.4, 0.8}}},
        // Laughter starting after the word starts collapses; the word moves to it.
        {"laughter collapses", {word("a", 4, 5), word("[Laughter]", 8, 12), word("b", 6, 9)},
         {{0.0, 0.1}, {0.4, 0.4}, {0.4, 0.7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = convertWordsToSeconds(c.words, 4, 0.1);
        ASSERT_EQ(out.size(), c.times.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].start, c.times[i].first, 1e-12) << i;
            EXPECT_NEAR(out[i].end, c.times[i].second, 1e-12) << i;
        }
    }
    // Ranged words have no laughter rule: the word is shifted instead.
    const auto ranged = convertRangedWordsToSeconds(
        {{"[Laughter]", 4, 10, 1.0, "", false, 0, 1}, {"b", 8, 12, 1.0, "", false, 1, 3}}, 4, 0.1);
    EXPECT_NEAR(ranged[1].start, 0.6, 1e-12);
    EXPECT_NEAR(ranged[1].end, 1.0, 1e-12);
    EXPECT_EQ(ranged[1].endToken, 3u);
}

TEST(WordTsTest, WordUtilities) {
    const struct {
        const char* text;
        bool alphabet;
    } words[] = {{"don't", true}, {"Hello", false}, {"b2b", false}, {"", true}, {"caf\xC3\xA9", false}, {"a b", false}};
    for (const auto& w : words) EXPECT_EQ(isAlphabetWord(w.text), w.alphabet) << w.text;

    const std::vector<FrameWordTs> list{word("today", 30, 41), word("to##day", 30, 40)};
    const auto found = findWordBySuffix(list, word("day", 35, 40));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->text, "to##day");
    EXPECT_FALSE(findWordBySuffix(list, word("night", 35, 40)).has_value());
    EXPECT_EQ(findWordBySuffix(list, word("", 0, 41))->text, "today");
}
