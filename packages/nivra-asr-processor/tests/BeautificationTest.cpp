#include "nivra-asr-processor/Beautification.h"

#include <gtest/gtest.h>

#include "CapturedLog.h"
#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

namespace {

using Texts = std::vector<std::string>;

BeautificationCfg settings(std::uint64_t minWords = 0, std::uint64_t minTransitions = 1, std::uint64_t fakeMax = 0,
                           float confidence = 0.0F, std::uint64_t wordsThreshold = 0,
                           Texts transitions = {"Also", "By the way"}) {
    return {minWords, minTransitions, fakeMax, std::move(transitions), {}, confidence, wordsThreshold};
}

// Words at the given starts, each lasting a quarter of a second.
std::vector<WordTs> timed(const Texts& in, const std::vector<double>& starts, double confidence = 0.9) {
    std::vector<WordTs> out;
    for (std::size_t i = 0; i < in.size(); ++i) out.push_back({in[i], starts[i], starts[i] + 0.25, confidence, {}, false});
    return out;
}

}  // namespace

TEST(Beautification, CapitalisesAfterSentenceEndsAndBreaksAtLongPauses) {
    std::vector<WordTs> w = timed({"word.", "next", "word!", "next", "ok,", "then", "fine"}, {0, 1, 2, 3, 4, 6.26, 6.51});
    std::vector<SpeakerSegment> none;
    Beautification(settings()).beautify(2.0F, w, none);
    // A pause of exactly the threshold places no break; 0.01 s more does.
    EXPECT_EQ(texts(w), (Texts{"word.", "Next", "word!", "next", "ok.\n", "Then", "fine"}));

    std::vector<WordTs> gaps = timed({"a", "b", "c"}, {0, 2.25, 4.51});
    Beautification::insertParagraphBreaks(gaps, 2.0F);
    EXPECT_EQ(texts(gaps), (Texts{"a", "b.\n", "C"}));

    std::vector<WordTs> empty;
    EXPECT_NO_THROW(Beautification(settings()).beautify(1.0F, empty, none));
}

TEST(Beautification, PhrasesMatchWithOneTrailingMark) {
    const std::vector<WordTs> w = words({"x.", "Also", "Also,", "Also.", "also", "Also!", "By", "the", "way."});
    std::uint64_t matched = 0;
    for (std::uint64_t from : {1, 2, 3})
        EXPECT_TRUE(Beautification::matchesPhraseAt("Also", w, from, 8, matched)) << from;
    EXPECT_FALSE(Beautification::matchesPhraseAt("Also", w, 4, 8, matched));
    EXPECT_FALSE(Beautification::matchesPhraseAt("Also", w, 5, 8, matched));
    EXPECT_TRUE(Beautification::matchesPhraseAt("By the way", w, 6, 8, matched));
    EXPECT_EQ(matched, 3u);
    EXPECT_FALSE(Beautification::matchesPhraseAt("By the way", w, 6, 7, matched));
    EXPECT_EQ(matched, 2u);
}

TEST(Beautification, BreaksBeforeQualifiedSentencesOnceEnoughTransitionsWereMet) {
    // Sentences of three words; transitions open the second and the fourth.
    std::vector<WordTs> w = words({"One", "two", "three.", "Also", "five", "six.", "Seven", "eight", "nine.", "Also",
                                   "eleven", "twelve.", "End", "of", "it."});
    Beautification(settings(3, 2)).insertTransitionParagraphBreaks(0, w.size() - 1, w);
    // One transition before the third sentence is not enough; two before the fifth are.
    EXPECT_EQ(texts(w)[11], "twelve.\n");
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i != 11) {
            EXPECT_EQ(w[i].text.find('\n'), std::string::npos) << i;
        }
    }

    std::vector<WordTs> off = words({"One", "two.", "Also", "four."});
    Beautification(settings(1, 0)).insertTransitionParagraphBreaks(0, 3, off);
    EXPECT_EQ(texts(off), (Texts{"One", "two.", "Also", "four."}));
}

// A break consumes the transitions before it: the next qualified sentence needs K new
// ones, and a transition after the break still counts for a later one.
TEST(Beautification, ABreakConsumesTheTransitionsBeforeIt) {
    std::vector<WordTs> w = words({"One", "two", "three.", "Also", "five", "six.", "Seven", "eight", "nine.", "Also",
                                   "eleven", "twelve.", "End", "of", "it."});
    EXPECT_EQ(Beautification::findTransitionPositions(w, 0, w.size() - 1, {"Also"}),
              (std::vector<std::uint64_t>{3, 9}));
    Beautification(settings(3, 1)).insertTransitionParagraphBreaks(0, w.size() - 1, w);
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i].text.back() == '\n')
            breaks.push_back(i);
    // After "six." (the transition at 3 consumed), none after "nine." and one after
    // "twelve." (the transition at 9).
    EXPECT_EQ(breaks, (std::vector<std::size_t>{5, 11}));
}

// What beautification removes is logged: for the whole text, per fake speaker's turn and
// per speaker's turn of poor paragraphs.
TEST(Beautification, LogsTheWordsItRemoves) {
    using Lines = std::vector<std::pair<std::string, CapturedLog::Level>>;
    const auto info = CapturedLog::Level::Info;
    std::vector<SpeakerSegment> none;
    {
        CapturedLog log;
        std::vector<WordTs> w = words({"hm", "uh"}, 0.1);
        Beautification(settings(0, 1, 0, 0.5F, 3)).beautify(1.0F, w, none);
        EXPECT_EQ(log.lines, (Lines{{"For the whole text 2 words have been removed", info}}));
    }
    {
        CapturedLog log;
        std::vector<WordTs> w = words({"a1", "a2", "a3", "a4", "b1", "b2", "a5", "b3", "b4", "b5"});
        std::vector<SpeakerSegment> segments{{"a", 0, 3, {}, {}}, {"b", 4, 5, {}, {}}, {"a", 6, 6, {}, {}},
                                             {"b", 7, 9, {}, {}}};
        Beautification(settings(0, 1, 3)).beautify(100.0F, w, segments);
        EXPECT_EQ(log.lines, (Lines{{"For the b 2 words have been removed as a fake speaker words", info},
                                    {"For the b 3 words have been removed as a fake speaker words", info}}));
    }
    {
        CapturedLog log;
        std::vector<WordTs> w = words({"x", "y", "z"});
        w[0].confidence = 0.1;
        std::vector<SpeakerSegment> turns{{"a", 0, 0, {}, {}}, {"b", 1, 2, {}, {}}};
        Beautification(settings(0, 1, 0, 0.5F, 2)).beautify(100.0F, w, turns);
        EXPECT_EQ(log.lines, (Lines{{"For the a 1 words have been removed", info}}));
    }
    {
        // Nothing removed, nothing logged.
        CapturedLog log;
        std::vector<WordTs> w = words({"x", "y"});
        Beautification(settings()).beautify(100.0F, w, none);
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(Beautification, RemovesShortParagraphsOfLowConfidence) {
    std::vector<WordTs> w = words({"a", "b\n", "c", "d"});
    w[0].confidence = 0.25;
    w[1].confidence = 1.0;
    EXPECT_DOUBLE_EQ(Beautification::geometricMeanConfidence(w, 0, 1), 0.5);
    std::vector<WordTs> kept = w;
    EXPECT_EQ(Beautification(settings(0, 1, 0, 0.49F, 3)).removeLowConfidenceParagraphs(0, 3, kept), 0u);
    std::vector<WordTs> removed = w;
    EXPECT_EQ(Beautification(settings(0, 1, 0, 0.5F, 3)).removeLowConfidenceParagraphs(0, 3, removed), 2u);
    EXPECT_EQ(texts(removed), (Texts{"c", "d"}));

    // A threshold of at most one word keeps everything; a single poor word goes.
    std::vector<WordTs> single = words({"hm"}, 0.1);
    std::vector<SpeakerSegment> none;
    Beautification(settings(0, 1, 0, 0.5F, 1)).beautify(1.0F, single, none);
    EXPECT_EQ(single.size(), 1u);
    Beautification(settings(0, 1, 0, 0.5F, 2)).beautify(1.0F, single, none);
    EXPECT_TRUE(single.empty());

    EXPECT_THROW(Beautification::geometricMeanConfidence(w, 0, 4), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_THROW(Beautification(settings()).isConfidentRun(w, 2, 1), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_THROW(Beautification::removeWords(2, 4, w), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(Beautification, RemovesFakeSpeakersAndPoorTurns) {
    // Speaker b holds turns of 2 and 3 words only; a's short turn stays as a has a long one.
    std::vector<WordTs> w = words({"a1", "a2", "a3", "a4", "b1", "b2", "a5", "b3", "b4", "b5"});
    std::vector<SpeakerSegment> segments{{"a", 0, 3, {}, {}}, {"b", 4, 5, {}, {}}, {"a", 6, 6, {}, {}},
                                         {"b", 7, 9, {}, {}}};
    Beautification(settings(0, 1, 3)).beautify(100.0F, w, segments);
    EXPECT_EQ(texts(w), (Texts{"a1", "a2", "a3", "a4", "a5"}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].startWordIndex, 4u);
    EXPECT_EQ(segments[1].endWordIndex, 4u);

    // A turn whose words all go disappears; later turns move down.
    std::vector<WordTs> poor = words({"x", "y", "z"});
    poor[0].confidence = 0.1;
    std::vector<SpeakerSegment> turns{{"a", 0, 0, {}, {}}, {"b", 1, 2, {}, {}}};
    Beautification(settings(0, 1, 0, 0.5F, 2)).beautify(100.0F, poor, turns);
    EXPECT_EQ(texts(poor), (Texts{"y", "z"}));
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].startWordIndex, 0u);
    EXPECT_EQ(turns[0].endWordIndex, 1u);

    std::vector<WordTs> two = words({"x.", "y"});
    std::vector<SpeakerSegment> outside{{"a", 0, 2, {}, {}}};
    EXPECT_THROW(Beautification(settings()).beautify(100.0F, two, outside), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_EQ(texts(two), (Texts{"x.", "y"}));
}
