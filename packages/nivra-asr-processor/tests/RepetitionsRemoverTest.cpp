/*
 * Runs removeRepetitions on parallel lists of words, tags, flags, speakers and labels, and checks
 * which words stay and what they carry over from the removed ones. The table tests go through run,
 * which leaves the last three lists empty and returns only the words. The later tests fill those
 * lists themselves, since an entry must disappear from each of them together with its word. A tag
 * is written as a punctuation mark or O, followed by U or L for the case.
 */
#include "nivra-asr-processor/RepetitionsRemover.h"

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

namespace {

struct Case {
    std::vector<std::string> in;
    std::vector<std::string> tags;  // empty: all "OL"
    std::vector<std::string> out;
};

// The lists are edited in place, so the result is read back from w. Empty flags, speakers and
// labels are accepted beside any number of words.
std::vector<std::string> run(const Case& c) {
    std::vector<WordTs> w = words(c.in);
    std::vector<PcTag> t = c.tags.empty() ? plainTags(c.in.size()) : tags(c.tags);
    std::vector<bool> flags;
    std::vector<std::string> speakers;
    std::vector<std::string> labels;
    removeRepetitions(w, t, flags, speakers, labels);
    return texts(w);
}

}  // namespace

TEST(RepetitionsRemover, RemovesStuttersAndRepeatedPhrasesButKeepsSpelledAndNumbers) {
    const std::vector<Case> cases{
        {{}, {}, {}},
        {{"alone"}, {}, {"alone"}},
        {{"the", "the", "dog"}, {}, {"the", "dog"}},
        {{"The", "the", "the", "dog"}, {"OU", "OL", "OL", "OL"}, {"The", "dog"}},
        {{"I", "think", "I", "think", "so"}, {}, {"I", "think", "so"}},
        {{"Hello,", "hello."}, {",U", ".L"}, {"Hello."}},
        {{"Yes.", "Yes."}, {".U", ".U"}, {"Yes.", "Yes."}},
        {{"I", "I'm", "going"}, {}, {"I'm", "going"}},
        {{"We", "we're"}, {"OU", "OL"}, {"We're"}},
        {{"I'm", "I'm"}, {}, {"I'm"}},
        {{"I", "I'M"}, {}, {"I", "I'M"}},
        {{"two", "two"}, {}, {"two", "two"}},
        {{"12", "12"}, {}, {"12", "12"}},
        {{"100", "100"}, {}, {"100"}},
        {{"b", "b"}, {}, {"b", "b"}},
        {{"x", "I", "I", "y"}, {}, {"x", "I", "I", "y"}},
        {{"so", "I", "I", "think"}, {}, {"so", "I", "think"}},
        {{"a", "a", "house"}, {}, {"a", "house"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c), c.out) << ::testing::PrintToString(c.in);
    }
}

// The longest phrase is tried first at each position: trying one word first would keep
// "the cat the cat". A sentence end on a word of the first occurrence keeps both
// occurrences, even when their texts repeat exactly; a comma does not.
TEST(RepetitionsRemover, LongestPhraseFirstAndNoRemovalAcrossASentenceEnd) {
    // The last two rows differ in where the full stop stands: on the first "think" it separates
    // the occurrences and both stay, on the second it only ends the repeated phrase and one goes.
    const std::vector<Case> cases{
        {{"the", "the", "cat", "the", "the", "cat"}, {}, {"the", "cat"}},
        {{"yes", "yes"}, {".U", ".U"}, {"yes", "yes"}},
        {{"yes", "yes"}, {"?U", "OL"}, {"yes", "yes"}},
        {{"yes", "yes"}, {",L", "OL"}, {"yes"}},
        {{"I", "think", "I", "think"}, {"OU", ".L", "OU", "OL"}, {"I", "think", "I", "think"}},
        {{"I", "think", "I", "think"}, {"OU", "OL", "OU", ".L"}, {"I", "think"}},
    };
    for (const Case& c : cases) {
        // Several rows share the same words and differ only in their tags, so the message prints
        // both.
        EXPECT_EQ(run(c), c.out) << ::testing::PrintToString(c.in) << " " << ::testing::PrintToString(c.tags);
    }
}

// Runs of one word collapse as short ones do; "a" and "I" look past the run for the
// words around it.
TEST(RepetitionsRemover, LongRunsOfOneWord) {
    const std::vector<Case> cases{
        {{"so", "I", "I", "I", "I", "think"}, {}, {"so", "I", "think"}},
        {{"x", "I", "I", "I", "y"}, {}, {"x", "I", "I", "I", "y"}},
        {{"A", "a", "a", "a", "house"}, {}, {"A", "house"}},
        {{"b", "a", "a", "a", "a"}, {}, {"b", "a", "a", "a", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c), c.out) << ::testing::PrintToString(c.in);
    }
    // With nothing but the run itself in the list, no other single letter marks "i" or "a" as
    // spelling, so 20000 copies must shrink to one just as "the" does.
    for (const char* text : {"i", "a", "the"}) {
        const std::vector<std::string> kept = run({std::vector<std::string>(20000, text), {}, {}});
        EXPECT_EQ(kept, std::vector<std::string>{text});
    }
}

TEST(RepetitionsRemover, KeptWordTakesFirstStartCaseAndFlag) {
    std::vector<WordTs> w = words({"The", "the", "dog"});
    std::vector<PcTag> t = tags({"OU", "OL", "OL"});
    std::vector<bool> flags{true, false, false};
    std::vector<std::string> speakers{"a", "a", "a"};
    std::vector<std::string> labels{"PLAIN", "MASK", "PLAIN"};
    // The first two words become one entry. It spans from the start of the first, 0.0, to the end
    // of the second, 1.5, and keeps the U tag and the true flag of the first. MASK stood only on
    // the removed word and must survive the merge.
    removeRepetitions(w, t, flags, speakers, labels);
    ASSERT_EQ(texts(w), (std::vector<std::string>{"The", "dog"}));
    EXPECT_DOUBLE_EQ(w[0].start, 0.0);
    EXPECT_DOUBLE_EQ(w[0].end, 1.5);
    EXPECT_EQ(tagTexts(t), (std::vector<std::string>{"OU", "OL"}));
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(labels, (std::vector<std::string>{"MASK", "PLAIN"}));
    EXPECT_EQ(speakers.size(), 2u);
}

// Without speakers the same words would shrink to "the dog". Here the repetition crosses from
// speaker a to speaker b, so both words stay.
TEST(RepetitionsRemover, DifferentSpeakersKeepTheirWords) {
    std::vector<WordTs> w = words({"the", "the", "dog"});
    std::vector<PcTag> t = plainTags(3);
    std::vector<bool> flags;
    std::vector<std::string> speakers{"a", "b", "b"};
    std::vector<std::string> labels;
    removeRepetitions(w, t, flags, speakers, labels);
    EXPECT_EQ(texts(w).size(), 3u);
}

TEST(RepetitionsRemover, RefusesListsOfOtherSizesBeforeAnyChange) {
    std::vector<WordTs> w = words({"the", "the"});
    std::vector<PcTag> t = plainTags(1);
    std::vector<bool> flags;
    std::vector<std::string> speakers;
    std::vector<std::string> labels;
    EXPECT_THROW(removeRepetitions(w, t, flags, speakers, labels), NIVRA::COMMON::VmsInvalidParameterException);
    // Each step repairs the list that was wrong before, so that just one list has a bad size at a
    // time. Tags and speakers raise a different exception type than flags.
    t = plainTags(2);
    speakers = {"a"};
    EXPECT_THROW(removeRepetitions(w, t, flags, speakers, labels), NIVRA::COMMON::VmsInvalidParameterException);
    speakers.clear();
    flags = {true};
    EXPECT_THROW(removeRepetitions(w, t, flags, speakers, labels), NIVRA::COMMON::VmsAssertException);
    // The words would collapse to one if any of the three calls had started removing before its
    // size checks.
    EXPECT_EQ(texts(w), (std::vector<std::string>{"the", "the"}));
}
