/*
 * Runs filler removal on short word lists and compares the words that remain. The per-word
 * punctuation tags and speakers travel with the words, so the tests check that these lists shrink
 * together, that an absent speaker list stays empty, and that mismatched sizes throw with the
 * words untouched.
 */
#include "nivra-asr-processor/FillerWordsRemover.h"

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

TEST(FillerWordsRemover, RemovesFillersAndHandsOnCapitalsAndSentenceEnds) {
    const std::vector<std::string> fillers{"um", "uh"};
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // A removed filler passes its sentence end back, replacing a comma ("think," + "um." gives
    // "think."), and its capital forward ("Uh so" gives "So"). With no word before it, the mark is
    // dropped. When every word is a filler, the first one stays.
    const std::vector<Case> cases{
        {{"I", "think,", "um."}, {"I", "think."}},
        {{"Um,", "I", "agree"}, {"I", "agree"}},
        {{"Uh", "so", "we"}, {"So", "we"}},
        {{"so", "uh?", "yes"}, {"so?", "yes"}},
        {{"well", "Um"}, {"well"}},
        {{"um.", "yes"}, {"yes"}},
        {{"Um!", "UM"}, {"Um!"}},
        {{"ok", "um", "uh."}, {"ok."}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<WordTs> w = words(c.in);
        std::vector<PcTag> t = plainTags(c.in.size());
        std::vector<std::string> speakers(c.in.size(), "s");
        removeFillerWords(fillers, w, t, speakers);
        EXPECT_EQ(texts(w), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(t.size(), w.size());
        EXPECT_EQ(speakers.size(), w.size());
    }
}

TEST(FillerWordsRemover, RemovesRepetitionsWhenAsked) {
    // The two "the" become neighbours only once "um" is gone, so repetitions have to be judged
    // after the fillers are removed.
    std::vector<WordTs> w = words({"the", "um", "the", "dog"});
    std::vector<PcTag> t = plainTags(4);
    std::vector<std::string> speakers;
    removeFillerWordsAndRepetitions({"um"}, true, w, t, speakers);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"the", "dog"}));
    EXPECT_TRUE(speakers.empty());
}

TEST(FillerWordsRemover, RefusesListsOfOtherSizesBeforeAnyChange) {
    std::vector<WordTs> w = words({"um", "yes"});
    std::vector<PcTag> t = plainTags(1);
    std::vector<std::string> speakers;
    EXPECT_THROW(removeFillerWords({"um"}, w, t, speakers), NIVRA::COMMON::VmsAssertException);
    // The tags fit again, so this call gets past the tag check and fails on the speakers, with a
    // different exception type.
    t = plainTags(2);
    speakers = {"a"};
    EXPECT_THROW(removeFillerWords({"um"}, w, t, speakers), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_EQ(w.size(), 2u);
}
