/*
 * Checks language model scoring against sums worked out by hand from small ARPA texts.
 * buildLanguageModel turns a text into binary bytes, which are loaded from memory by Scorer or by
 * the KenLM wrappers beneath it. Scorer answers in natural logs and KenlmLanguageModel in log10,
 * so the expected values differ in unit. Further tests cover the word dictionary, n-grams read
 * from a prefix trie, refused input, the sharing of scorers between streams and the UTF-8 helpers.
 */
#include "ctc-decoder/Scorer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Dictionary.h"
#include "LanguageModels.h"
#include "ctc-decoder/PrefixNode.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::CTC;
using NIVRA::CTC::testing::buildLanguageModel;
using NIVRA::CTC::testing::kCharacterArpa;
using NIVRA::CTC::testing::kWordArpa;

namespace {

// No entry is a space, which is why spaceLabel() is -1 for scorers with this alphabet.
const std::vector<std::string> kAlphabet{"a", "b", "c", ""};

// Turns an ARPA value into the unit of Scorer: -0.6 / 0.4343 is about -1.3816.
double ln(double log10Value) { return log10Value / kLog10E; }

}  // namespace

TEST(ScorerTest, ScoresCharacterModelsInNaturalLogs) {
    const std::string model = buildLanguageModel(kCharacterArpa);
    // Alpha 0.5 and beta 1.5 leave no trace in the scores expected below: these methods return the
    // plain log probability of the model.
    const Scorer scorer(0.5, 1.5, model.data(), model.size(), kAlphabet);
    EXPECT_TRUE(scorer.characterBased());
    EXPECT_EQ(scorer.dictionary(), nullptr);
    EXPECT_EQ(scorer.dictionarySize(), 0u);
    EXPECT_EQ(scorer.maxOrder(), 2u);
    EXPECT_EQ(scorer.spaceLabel(), -1);
    EXPECT_DOUBLE_EQ(scorer.alpha(), 0.5);
    EXPECT_DOUBLE_EQ(scorer.beta(), 1.5);

    EXPECT_EQ(scorer.conditionalLogProb({}), 0.0);
    // A single word is scored without context: the unigram -0.6 counts, not the -0.2 of "<s> a".
    EXPECT_NEAR(scorer.conditionalLogProb({"a"}), ln(-0.6), 1e-6);
    EXPECT_NEAR(scorer.conditionalLogProb({"a", "b"}), ln(-0.05), 1e-6);
    // No bigram "c a": back-off of c, then a.
    EXPECT_NEAR(scorer.conditionalLogProb({"c", "a"}), ln(-0.3 - 0.6), 1e-6);
    // One unknown word anywhere in the window, as context or as the predicted word, gives exactly
    // kOovScore; the -1.0 of <unk> is not used.
    for (const auto& words : std::vector<std::vector<std::string>>{{"x"}, {"x", "a"}, {"a", "x"}}) {
        EXPECT_EQ(scorer.conditionalLogProb(words), kOovScore);
    }
    // Windows of two over the padded sentence: "<s> a", "a b", "b </s>".
    EXPECT_NEAR(scorer.sentenceLogProb({"a", "b"}), ln(-0.2) + ln(-0.05) + ln(-0.2 - 0.5), 1e-5);
    // Empty sentence at order 2: "<s> <s>" and "<s> </s>", both through the back-off of <s>.
    EXPECT_NEAR(scorer.sentenceLogProb({}), ln(-0.25 - 99) + ln(-0.25 - 0.5), 1e-4);
    EXPECT_EQ(scorer.sequenceLogProb({"a"}), 0.0);  // shorter than one window
}

TEST(ScorerTest, PadsEmptySentencesToTheOrder) {
    // Order 3: three "<s>", then "</s>", as two windows. (Binary models are at
    // least bigrams: the n-gram library refuses unigram models.)
    const std::string trigram = buildLanguageModel(
        "\\data\\\nngram 1=4\nngram 2=2\nngram 3=1\n\n\\1-grams:\n-1\t<unk>\t0\n-99\t<s>\t-0.3\n-0.5\t</s>\t0\n-0.4\ta\t-0.1\n\n"
        "\\2-grams:\n-0.2\t<s> a\t-0.15\n-0.3\ta </s>\t0\n\n\\3-grams:\n-0.1\t<s> a </s>\n\n\\end\\\n");
    const Scorer three(1.0, 0.0, trigram.data(), trigram.size(), kAlphabet);
    EXPECT_EQ(three.maxOrder(), 3u);
    // "<s> <s> <s>" scores the last <s> from context <s>; "<s> <s> </s>" likewise.
    EXPECT_NEAR(three.sentenceLogProb({}), ln(-0.3 - 99) + ln(-0.3 - 0.5), 1e-4);
    // With a word present only order - 1 = 2 "<s>" are put in front. The windows are "<s> <s> a",
    // which falls to the bigram "<s> a" at -0.2, and "<s> a </s>", the trigram at -0.1.
    EXPECT_NEAR(three.sentenceLogProb({"a"}), ln(-0.2) + ln(-0.1), 1e-5);
}

TEST(ScorerTest, WordModelsGetADictionaryOfTheWordsTheAlphabetCanSpell) {
    const std::string model = buildLanguageModel(kWordArpa);
    const std::vector<std::string> alphabet{"a", "b", " ", ""};
    const Scorer scorer(1.0, 0.0, model.data(), model.size(), alphabet);
    EXPECT_FALSE(scorer.characterBased());
    ASSERT_NE(scorer.dictionary(), nullptr);
    EXPECT_EQ(scorer.dictionarySize(), 2u);  // "ab" and "b"; "zz" and the sentence tokens are not spelt
    EXPECT_EQ(scorer.spaceLabel(), 2);
    // Labels 2, 2 are two spaces in a row; they separate the words once and yield no empty word
    // between them.
    EXPECT_EQ(scorer.labelsToWords({0, 1, 2, 2, 1}), (std::vector<std::string>{"ab", "b"}));
    EXPECT_TRUE(scorer.labelsToWords({}).empty());
    // The alphabet has four entries, so 3 is the last valid label.
    EXPECT_THROW(scorer.labelsToString({4}), NIVRA::COMMON::VmsInvalidRangeException);
}

TEST(ScorerTest, LastNgramWalksThePrefixTrie) {
    const std::string characters = buildLanguageModel(kCharacterArpa);
    const Scorer characterScorer(1.0, 0.0, characters.data(), characters.size(), kAlphabet);
    PrefixNode root;
    PrefixNode* a = root.getOrCreateChild(0, 0, -1.0f);
    PrefixNode* b = a->getOrCreateChild(1, 1, -1.0f);
    PrefixNode* c = b->getOrCreateChild(2, 2, -1.0f);
    // At order 2 a character model takes the last two labels of the path; a shorter path is filled
    // up with "<s>" in front.
    EXPECT_EQ(characterScorer.lastNgram(c), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(characterScorer.lastNgram(a), (std::vector<std::string>{"<s>", "a"}));
    for (const PrefixNode* node : {a, b, c}) {
        // Compared exactly, not within a tolerance: scoring a node directly must give the same
        // number as going through its strings.
        EXPECT_EQ(characterScorer.lastNgramLogProb(node),
                  characterScorer.conditionalLogProb(characterScorer.lastNgram(node)));
    }

    const std::string words = buildLanguageModel(kWordArpa);
    const std::vector<std::string> alphabet{"a", "b", " ", ""};
    const Scorer wordScorer(1.0, 0.0, words.data(), words.size(), alphabet);
    // "ab b" spelt without the dictionary: a, b, space, b.
    PrefixNode wordRoot;
    PrefixNode* w = wordRoot.getOrCreateChild(0, 0, -1.0f)->getOrCreateChild(1, 1, -1.0f);
    PrefixNode* space = w->getOrCreateChild(2, 2, -1.0f);
    PrefixNode* last = space->getOrCreateChild(1, 3, -1.0f);
    EXPECT_EQ(wordScorer.lastNgram(last), (std::vector<std::string>{"ab", "b"}));
    EXPECT_EQ(wordScorer.lastNgram(w), (std::vector<std::string>{"<s>", "ab"}));
    // At the root no word has begun, so the current word is the empty string and still takes a
    // place in the n-gram.
    EXPECT_EQ(wordScorer.lastNgram(&wordRoot), (std::vector<std::string>{"<s>", ""}));
}

TEST(ScorerTest, RefusesBlobsThatAreNotWholeBinaryModels) {
    const std::string model = buildLanguageModel(kCharacterArpa);
    try {
        Scorer(1.0, 0.0, model.data(), 0, kAlphabet);
        // FAIL leaves the test at once, so the checks further down do not run after it.
        FAIL() << "an empty blob was accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Invalid language model blob");
    }
    const std::string arpa = kCharacterArpa;
    // Begins with the same eight bytes as a real model, so a check of the beginning alone would
    // let it through.
    const std::string garbage = "mmap lm " + std::string(64, 'x');
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {{"ARPA text", arpa},
                   {"truncated", model.substr(0, model.size() / 2)},
                   {"header only", model.substr(0, 8)},
                   {"magic then garbage", garbage}};
    for (const auto& blob : refused) {
        SCOPED_TRACE(blob.name);
        // The same bytes are tried at two levels: Scorer reports them as VmsModelLoadingException,
        // while KenlmModel used directly throws a std::runtime_error.
        EXPECT_THROW(Scorer(1.0, 0.0, blob.bytes.data(), blob.bytes.size(), kAlphabet),
                     NIVRA::COMMON::VmsModelLoadingException);
        EXPECT_THROW(KenlmModel(blob.bytes.data(), blob.bytes.size()), std::runtime_error);
    }
    // Pointer and size are each checked: null is refused even with a size of 10, and a good
    // pointer is refused with size 0.
    EXPECT_THROW(KenlmLanguageModel(nullptr, 10), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_THROW(KenlmLanguageModel(model.data(), 0), NIVRA::COMMON::VmsInvalidParameterException);
    // Trie and quantised trie models load as well as probing ones.
    for (const char* options : {"--type trie", "--type trie --quantize 8"}) {
        const std::string other = buildLanguageModel(kCharacterArpa, options);
        const Scorer scorer(1.0, 0.0, other.data(), other.size(), kAlphabet);
        // Quantising rounds the stored values, hence the wide tolerance. It still tells the
        // bigram, about -0.115, from the back-off path, ln(-0.1 - 0.9), about -2.30.
        EXPECT_NEAR(scorer.conditionalLogProb({"a", "b"}), ln(-0.05), 0.05) << options;
    }
}

TEST(ScorerTest, RefusesAWordDictionaryWhoseFstOperationFailed) {
    // The grammar runtime makes OpenFST's errors non-fatal for the whole process: a
    // failed operation then only marks its result, which must not be decoded.
    struct NonFatalErrors {
        // The old value is saved in the initialiser list, before the body changes the flag. The
        // destructor puts it back however the test ends, so later tests in this process see the
        // flag as it was.
        NonFatalErrors() : fatal(FLAGS_fst_error_fatal) { FLAGS_fst_error_fatal = false; }
        ~NonFatalErrors() { FLAGS_fst_error_fatal = fatal; }
        const bool fatal;
    } nonFatal;
    // Label 1 read with two different outputs: not functional, so determinization fails.
    fst::StdVectorFst nonFunctional;
    nonFunctional.SetStart(nonFunctional.AddState());
    const int end = nonFunctional.AddState();
    nonFunctional.SetFinal(end, fst::TropicalWeight::One());
    // State 0 is the start state, the first one added above.
    nonFunctional.AddArc(0, fst::StdArc(1, 1, fst::TropicalWeight::One(), end));
    nonFunctional.AddArc(0, fst::StdArc(1, 2, fst::TropicalWeight::One(), end));
    // Chains that an earlier operation marked as failed.
    const std::unordered_map<std::string, int> charMap{{"a", 1}, {"b", 2}};
    fst::StdVectorFst marked;
    ASSERT_TRUE(addDictionaryWord("ab", charMap, false, 0, marked));
    // The copy must be taken before the error bit is set on marked; it is the sound input for the
    // last checks.
    fst::StdVectorFst good = marked;
    marked.SetProperties(fst::kError, fst::kError);
    const struct {
        const char* name;
        const fst::StdVectorFst& words;
        const char* error;
    } cases[] = {
        {"non-functional", nonFunctional, "The word dictionary of the language model failed in Determinize."},
        {"marked", marked, "The word dictionary of the language model failed in the word chains."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto dictionary = buildDictionary(c.words);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the next case.
            ADD_FAILURE() << "built a dictionary of " << dictionary->fst.NumStates() << " states";
        } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    const auto dictionary = buildDictionary(good);
    // false asks for the stored property bits only, without computing any; 0 means the error bit
    // is not set.
    EXPECT_EQ(dictionary->fst.Properties(fst::kError, false), 0u);
    // "ab" needs three states: the start, the one after a, and the final one after b.
    EXPECT_EQ(dictionary->fst.NumStates(), 3);
}

TEST(ScorerTest, KenlmModelScoresWholeSentencesInLog10) {
    const std::string model = buildLanguageModel(kCharacterArpa);
    // The caller passes bare text and the model adds "<s>" and "</s>". For "x" that makes -0.25
    // (back-off of <s>) - 1.0 (<unk>) - 0.5 (</s>) = -1.75.
    const KenlmLanguageModel lm(model.data(), model.size());
    // "<s> a", "a b", then "</s>" from b by its back-off; the double space is one separator.
    EXPECT_NEAR(lm.scoreSentence("a  b"), -0.2 - 0.05 + (-0.2 - 0.5), 1e-5);
    // An unknown word takes the model's own unknown score, not -1000.
    EXPECT_NEAR(lm.scoreSentence("x"), -0.25 - 1.0 - 0.5, 1e-5);
}

TEST(ScorerTest, SharesOneScorerPerDistinctModel) {
    const std::string first = buildLanguageModel(kCharacterArpa);
    // Same ARPA text in another binary layout: the bytes differ, so it must count as a different
    // model.
    const std::string second = buildLanguageModel(kCharacterArpa, "--type trie");
    auto a = sharedScorer(1.0, 0.5, first.data(), first.size(), kAlphabet);
    EXPECT_EQ(sharedScorer(1.0, 0.5, first.data(), first.size(), kAlphabet), a);
    EXPECT_NE(sharedScorer(1.0, 0.5, second.data(), second.size(), kAlphabet), a);
    EXPECT_NE(sharedScorer(1.0, 0.5, first.data(), first.size(), {"a", "b", ""}), a);
    EXPECT_NE(sharedScorer(2.0, 0.5, first.data(), first.size(), kAlphabet), a);
    // Held only while a stream holds it.
    const std::weak_ptr<const Scorer> weak = a;
    // a is the last owner, since the pointers returned inside the comparisons died with their
    // statements. Expiry right here shows that sharedScorer keeps no owning reference itself.
    a.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ScorerTest, StreamsOnSeveralThreadsGetTheOneScorer) {
    const std::string model = buildLanguageModel(kCharacterArpa);
    // Sized before the threads start and never resized, so the slot references stay valid, and
    // each thread writes only its own slot.
    std::vector<std::shared_ptr<const Scorer>> got(4);
    std::vector<std::thread> threads;
    for (auto& slot : got) {
        threads.emplace_back([&model, &slot] {
            slot = sharedScorer(1.0, 0.5, model.data(), model.size(), kAlphabet);
            // Scoring is read-only and takes no lock.
            EXPECT_NEAR(slot->conditionalLogProb({"a", "b"}), ln(-0.05), 1e-6);
        });
    }
    // got may be read only after the joins. It then holds all four pointers at once, so equal
    // addresses mean one scorer and not a reused address.
    for (auto& thread : threads) thread.join();
    for (const auto& scorer : got) EXPECT_EQ(scorer, got[0]);
}

TEST(Utf8Test, SplitsAndCounts) {
    // Six bytes but three characters, of one, two and three bytes.
    EXPECT_EQ(utf8Length("a\xC3\xA9\xE2\x96\x81"), 3u);
    // An empty text gives one empty piece here, whereas splitByDelimiter gives none.
    EXPECT_EQ(splitUtf8Chars(""), (std::vector<std::string>{""}));
    // The literal is broken before "b" because b is a hex digit and would be read as part of the
    // \xA9 escape.
    EXPECT_EQ(splitUtf8Chars("a\xC3\xA9" "b"), (std::vector<std::string>{"a", "\xC3\xA9", "b"}));
    EXPECT_EQ(splitByDelimiter("ab  cd", " "), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(splitByDelimiter("", " ").empty());
    // Delimiters at either end produce no empty pieces.
    EXPECT_EQ(splitByDelimiter(" x ", " "), (std::vector<std::string>{"x"}));
}
