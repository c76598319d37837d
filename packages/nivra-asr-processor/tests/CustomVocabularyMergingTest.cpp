/*
 * Checks how runs of neighbouring boosted words are joined and searched for custom vocabulary
 * phrases. A phrase that is found becomes one word carrying the user's spelling as its hotword,
 * with the time span of its parts and their lowest confidence. Words outside a phrase stay
 * separate, and a run without a match keeps its original texts, marks included.
 */
#include "nivra-asr-processor/CustomVocabularyMerging.h"

#include <gtest/gtest.h>

using namespace NIVRA::ASR;

namespace {

// Each word lasts two frames, so one that starts at 8 ends at 10.
FrameWordTs word(const std::string& text, int start, bool boosted = true, double confidence = 0.9) {
    return {text, start, start + 2, confidence, "", boosted};
}

// Shows a hotword after an equals sign, so one string covers both the merged text and the user's
// spelling.
std::vector<std::string> texts(const std::vector<FrameWordTs>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text + (w.hotword.empty() ? "" : "=" + w.hotword));
    return out;
}

}  // namespace

TEST(CustomVocabularyMergingTest, RunsBecomeThePhrasesTheyContain) {
    // Keys are the normalised phrases, values the user's spelling. "cat" is here for
    // "concatenate", which contains it but not as a whole word.
    const std::map<std::string, std::string> phrases{{"new york", "New York"},
                                                     {"new york city", "NYC"},
                                                     {"hello", "hello"},
                                                     {"cat", "Cat"},
                                                     {"a\\b", "A\\B"}};
    // An unboosted word ends a run, so "city" stays apart in one case and joins the longer phrase
    // in another. In the run "hello new york" only the longer phrase gets a hotword, although
    // "hello" is a phrase too.
    const struct {
        const char* name;
        std::vector<FrameWordTs> words;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing boosted", {word("new", 0, false), word("york", 3, false)}, {"new", "york"}},
        {"whole run", {word("hel##lo", 0)}, {"hello=hello"}},
        {"phrase and rest", {word("new", 0), word("york", 3), word("city", 6, false)}, {"new york=New York", "city"}},
        {"longest first", {word("new", 0), word("york", 3), word("city", 6), word("hall", 9)}, {"new york city=NYC", "hall"}},
        {"marks kept without a match", {word("wor##ld", 0), word("there", 3)}, {"wor##ld", "there"}},
        {"marks cleaned with a match", {word("hel##lo", 0), word("new", 3), word("york", 6)},
         {"hello", "new york=New York"}},
        {"no whole-word match", {word("concatenate", 0), word("x", 3)}, {"concatenate", "x"}},
        {"twice", {word("new", 0), word("york", 3), word("and", 6), word("new", 9), word("york", 12)},
         {"new york=New York", "and", "new york=New York"}},
        {"literal backslash", {word("a\\b", 0), word("c", 3)}, {"a\\b=A\\B", "c"}},
        {"word-start mark", {word("\xE2\x96\x81" "new", 0), word("\xE2\x96\x81york", 3), word("x", 6)},
         {"new york=New York", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(mergeCustomVocabularyWords(c.words, phrases)), c.expected);
    }
}

TEST(CustomVocabularyMergingTest, MergedWordsSpanTheirWordsTimesAndLowestConfidence) {
    const std::map<std::string, std::string> phrases{{"new york", "New York"}};
    const auto merged = mergeCustomVocabularyWords(
        {word("big", 0, false), word("new", 4, true, 0.8), word("york", 8, true, 0.6), word("x", 12, true, 0.3)}, phrases);
    // "x" belongs to the same boosted run but not to the phrase, so its 0.3 must not lower the
    // merged word's min(0.8, 0.6) = 0.6.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[1].startFrame, 4);
    EXPECT_EQ(merged[1].endFrame, 10);
    EXPECT_DOUBLE_EQ(merged[1].confidence, 0.6);
    EXPECT_TRUE(merged[1].boosted);
    EXPECT_DOUBLE_EQ(merged[2].confidence, 0.3);
    // A run word that gives no word of the joined text: the run is left as it is.
    const auto odd = mergeCustomVocabularyWords({word("#", 0), word("new", 3), word("york", 6), word("x", 9)}, phrases);
    EXPECT_EQ(texts(odd), (std::vector<std::string>{"#", "new", "york", "x"}));
    // Matches may overlap: the word at index 2 ends the first and begins the second.
    EXPECT_EQ(findWordSequence("a b a b a", "a b a"), (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}, {2, 3, 4}}));
}
