#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LanguageModels.h"
#include "nivra-asr-processor/SpeakerRealigner.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Names = std::vector<std::string>;

// A sentence ends well after "good" and "bye" and starts well before "hello" and
// "hi"; everything else falls back to the unigrams.
const char* kSentenceArpa = R"(
\data\
ngram 1=10
ngram 2=4

\1-grams:
-1.0	<unk>	0
-99	<s>	0
-1.0	</s>	0
-1.0	so	0
-1.0	good	0
-1.0	bye	0
-1.0	hello	0
-1.0	hi	0
-1.0	there	0
-1.0	friend	0

\2-grams:
-0.1	good </s>
-0.1	bye </s>
-0.1	<s> hello
-0.1	<s> hi

\end\
)";

const std::string& sentenceModel() {
    static const std::string bytes = NIVRA::CTC::testing::buildLanguageModel(kSentenceArpa);
    return bytes;
}

std::vector<WordTs> words(const std::string& text) {
    std::vector<WordTs> result;
    std::istringstream in(text);
    std::string w;
    double t = 0.0;
    while (in >> w) {
        result.push_back({w, t, t + 0.5, 1.0, "", false});
        t += 0.5;
    }
    return result;
}

SpeakerRealigner realigner(std::uint64_t minWords, std::uint64_t maxWords = 3, float threshold = 0.5f) {
    return SpeakerRealigner(minWords, maxWords, sentenceModel().data(), sentenceModel().size(), threshold);
}

}  // namespace

TEST(SpeakerRealignerTest, WindowTextPutsTheBoundaryTokensAtTheSplit) {
    const std::vector<std::string> texts{"a", "b", "c", "d"};
    EXPECT_EQ(joinAroundBoundary(texts, 0, 2, 4, "</s>", "<s>"), "a b </s> <s>  c d");
    EXPECT_EQ(joinAroundBoundary(texts, 1, 2, 3, "</s>", "<s>"), "b </s> <s>  c");
    EXPECT_EQ(joinAroundBoundary(texts, 0, 3, 3, "</s>", "<s>"), "a b c </s> <s> ");
    EXPECT_EQ(joinAroundBoundary(texts, 2, 2, 3, "</s>", "<s>"), " </s> <s>  c");
}

TEST(SpeakerRealignerTest, LanguageModelMovesWordsAcrossTheBoundary) {
    const struct {
        const char* name;
        std::uint64_t minWords;
        std::string text;
        Names speakers;
        Names expected;
    } cases[] = {
        // The sentence reads better ending after "bye": it goes back to the first speaker.
        {"handed back",
         1,
         "so good bye hello there friend",
         {"A", "A", "B", "B", "B", "B"},
         {"A", "A", "A", "B", "B", "B"}},
        // With two words kept at each end, position 2 of six is not examined.
        {"too near the start",
         2,
         "so good bye hello there friend",
         {"A", "A", "B", "B", "B", "B"},
         {"A", "A", "B", "B", "B", "B"}},
        // "hello" goes forward; "bye" would go back to the preceding speaker but may not
        // pass the word just handed forward.
        {"no swap after a forward hand",
         1,
         "so good hello bye hi there friend",
         {"A", "A", "B", "A", "A", "A", "A"},
         {"A", "A", "A", "A", "A", "A", "A"}},
        {"one speaker unchanged",
         1,
         "so good bye hello there friend",
         {"A", "A", "A", "A", "A", "A"},
         {"A", "A", "A", "A", "A", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Names speakers = c.speakers;
        realigner(c.minWords).realignWordsWithLm(words(c.text), speakers);
        EXPECT_EQ(speakers, c.expected);
    }
    // A margin below the threshold changes nothing.
    Names speakers{"A", "A", "B", "B", "B", "B"};
    realigner(1, 3, 5.0f).realignWordsWithLm(words("so good bye hello there friend"), speakers);
    EXPECT_EQ(speakers, (Names{"A", "A", "B", "B", "B", "B"}));
}

TEST(SpeakerRealignerTest, PunctuationRunsGoToTheirLeadingSpeaker) {
    const auto tags = [](std::size_t n, std::size_t boundaryAt) {
        std::vector<PcTag> result(n);
        if (boundaryAt < n)
            result[boundaryAt].punctuation = '.';
        return result;
    };
    const auto run = [](std::size_t a, std::size_t b) {
        Names names(a, "A");
        names.insert(names.end(), b, "B");
        return names;
    };
    const struct {
        const char* name;
        Names speakers;
        Names expected;
    } cases[] = {
        {"7 to 3 kept", run(7, 3), run(7, 3)},  {"8 to 2 all A", run(8, 2), run(10, 0)},
        {"6 to 2 all A", run(6, 2), run(8, 0)}, {"3 to 2 kept", run(3, 2), run(3, 2)},
        {"one speaker", run(4, 0), run(4, 0)},
    };
    const SpeakerRealigner r = realigner(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.realignWordsWithPc(tags(c.speakers.size(), c.speakers.size() - 1), c.speakers), c.expected);
    }
    // Two runs cut at a comma and a question mark, the last one without a mark.
    std::vector<PcTag> marks(9);
    marks[3].punctuation = ',';
    marks[6].punctuation = '?';
    const Names speakers{"A", "A", "A", "B", "B", "B", "A", "A", "A"};
    EXPECT_EQ(r.realignWordsWithPc(marks, speakers), (Names{"A", "A", "A", "A", "B", "B", "B", "A", "A"}));
}

TEST(SpeakerRealignerTest, RefusesBadInput) {
    try {
        realigner(0);
        FAIL() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "minNumberOfWords must be at least 1");
    }
    const SpeakerRealigner r = realigner(1);
    Names two{"A", "B"};
    try {
        r.realignWordsWithLm(words("a b c"), two);
        FAIL() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "wordsTs and speakers have different sizes");
    }
    EXPECT_EQ(two, (Names{"A", "B"}));
    try {
        r.realignWordsWithPc(std::vector<PcTag>(3), two);
        FAIL() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "pcTags and speakers have different sizes");
    }
    EXPECT_THROW(SpeakerRealigner(1, 3, nullptr, 0, 0.5f), VmsInvalidParameterException);
}
