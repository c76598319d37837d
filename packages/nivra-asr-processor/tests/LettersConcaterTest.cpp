/*
 * Joins runs of spelled letters into one upper-case word and checks what happens to the lists that
 * run beside the words: tags, flags, speakers and labels. A table covers which words join, and
 * further tests cover the merged timing and confidence, the boundaries that stop a join, and the
 * refusal of lists whose size differs from the words.
 */
#include "nivra-asr-processor/LettersConcater.h"

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

TEST(LettersConcater, JoinsSpelledLetters) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> tags;
        std::vector<std::string> out;
    };
    // A lower-case "a" at the start is left as a word of its own ("a b c" gives "a BC"), but joins
    // when tagged upper case or when it follows another letter ("b a" gives "BA"). Digits join
    // too, and one entry holding spaced letters collapses in the same way, with the same exception
    // for a leading "a".
    const std::vector<Case> cases{
        {{}, {}, {}},
        {{"j.", "f.", "k."}, {".L", ".L", ".L"}, {"JFK."}},
        {{"a", "b", "c"}, {"OL", "OL", "OL"}, {"a", "BC"}},
        {{"A", "b", "c"}, {"OU", "OL", "OL"}, {"ABC"}},
        {{"b", "a"}, {"OL", "OL"}, {"BA"}},
        {{"5", "6"}, {"OL", "OL"}, {"56"}},
        {{"x y z"}, {"OL"}, {"XYZ"}},
        {{"a b"}, {"OL"}, {"a b"}},
        {{"spell", "it"}, {"OL", "OL"}, {"spell", "it"}},
    };
    for (const Case& c : cases) {
        std::vector<WordTs> w = words(c.in);
        std::vector<PcTag> t = tags(c.tags);
        std::vector<bool> flags(t.size());
        std::vector<std::string> speakers;
        std::vector<std::string> labels(c.in.size(), "PLAIN");
        concatLetters(w, t, flags, speakers, labels);
        EXPECT_EQ(texts(w), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(t.size(), w.size());
        EXPECT_EQ(flags.size(), w.size());
        EXPECT_EQ(labels.size(), w.size());
    }
}

// The joined word runs from the first letter's start to the last one's end and takes the minimum
// confidence, here 0.3 from the middle letter. Its tag has the last letter's comma and becomes
// upper case. Empty speakers and labels are accepted.
TEST(LettersConcater, JoinedWordSpansTheLettersWithTheLowestConfidence) {
    std::vector<WordTs> w = words({"b", "b", "c"});
    w[1].confidence = 0.3;
    std::vector<PcTag> t = tags({"OL", "OL", ",L"});
    std::vector<bool> flags{false, false, true};
    std::vector<std::string> speakers;
    std::vector<std::string> labels;
    concatLetters(w, t, flags, speakers, labels);
    ASSERT_EQ(texts(w), (std::vector<std::string>{"BBC"}));
    EXPECT_DOUBLE_EQ(w[0].start, 0.0);
    EXPECT_DOUBLE_EQ(w[0].end, 2.5);
    EXPECT_DOUBLE_EQ(w[0].confidence, 0.3);
    EXPECT_EQ(tagTexts(t), (std::vector<std::string>{",U"}));
    EXPECT_EQ(flags, (std::vector<bool>{true}));
}

// Each boundary has its own obstacle: the speaker changes between "b" and "c", and "d" carries a
// hotword, so nothing joins although all three are single letters.
TEST(LettersConcater, HotwordsAndSpeakerChangesStopAJoin) {
    std::vector<WordTs> w = words({"b", "c", "d"});
    w[2].hotword = "D";
    std::vector<PcTag> t = plainTags(3);
    std::vector<bool> flags;
    std::vector<std::string> speakers{"a", "b", "b"};
    std::vector<std::string> labels;
    concatLetters(w, t, flags, speakers, labels);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(LettersConcater, RefusesFlagsOrTagsOfOtherSizes) {
    std::vector<WordTs> w = words({"b", "c"});
    std::vector<PcTag> t = plainTags(2);
    std::vector<bool> flags{true};
    std::vector<std::string> speakers;
    std::vector<std::string> labels;
    EXPECT_THROW(concatLetters(w, t, flags, speakers, labels), NIVRA::COMMON::VmsAssertException);
    // Empty flags count as not given, so this call passes the flags check and fails on the tags
    // instead.
    flags.clear();
    t = plainTags(1);
    EXPECT_THROW(concatLetters(w, t, flags, speakers, labels), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"b", "c"}));
}
