#include "ctc-decoder/WordBoostTrie.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ctc-decoder/CtcDecoderState.h"
#include "ctc-decoder/PrefixNode.h"

using namespace NIVRA::CTC;

namespace {

const std::string kMark = kWordMarker;

// Token texts as a word-piece model spells them; the blank is last.
const std::vector<std::string> kTokens{"<unk>", kMark + "he", "##llo", "##x", kMark + "wor", "##ld", ""};

CtcDecoderState stateWithTokens() {
    return CtcDecoderState(kTokens, kTokens, 4, 1.0, kTokens.size(), kTokens.size() - 1, 0, nullptr, nullptr);
}

// Extends a path the way the decoder does: the child inherits the boost
// bookkeeping, then takes the boost it was given.
PrefixNode* extend(PrefixNode* parent, int label, const WordBoostTrie& trie, const CtcDecoderState& state,
                   double& boost, float best = -1.0f, float p = -1.0f) {
    PrefixNode* child = parent->getOrCreateChild(label, 0, p);
    child->boost = parent->boost;
    child->phrase = parent->phrase;
    child->boostedBefore = parent->boostedBefore;
    boost = trie.boostScore(state, *child, best, p);
    child->boost = static_cast<float>(boost);
    return child;
}

}  // namespace

TEST(CharTrieTest, FindsPrefixesAndWordsIgnoringTheMarker) {
    CharTrie trie(kBoostAlphabet);
    trie.insert("hello");
    trie.insert("hello world");
    const struct {
        const char* text;
        int found;
    } cases[] = {{"hel", 0}, {"hello", 1}, {"hello world", 1}, {"hello w", 0}, {"", -1},
                 {"help", -1}, {"\xE2\x96\x81hello", 1}, {"he\xE2\x96\x81llo", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trie.find(c.text), c.found);
    }
    // Bytes outside the alphabet take the space's slot.
    EXPECT_EQ(trie.find("hello#world"), 1);
}

TEST(WordBoostTrieTest, GroupsWordPiecesIntoWords) {
    const auto words = groupTokensIntoWords({"##a", "b", "##c", "##d", "e"});
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "a");
    EXPECT_EQ(words[0].tokenCount, 1);
    EXPECT_EQ(words[1].text, "bcd");
    EXPECT_EQ(words[1].tokenCount, 3);
    EXPECT_EQ(words[2].text, "e");
    EXPECT_TRUE(groupTokensIntoWords({}).empty());
}

TEST(WordBoostTrieTest, WeightsComeFromTheShortestPhraseOrTheConstant) {
    const WordBoostTrie varied({{"hello", 2.0}, {"hello world", 3.0}, {"help", 4.0}}, 1.5, false, false);
    EXPECT_EQ(varied.weightOf("hello"), 2.0);
    EXPECT_EQ(varied.weightOf("hello w"), 3.0);
    EXPECT_EQ(varied.weightOf("xyz"), 0.0);
    EXPECT_EQ(varied.weightOf(kMark + "help"), 4.0);
    EXPECT_EQ(varied.gamma(), 1.5);
    const WordBoostTrie constant({{"hello", 2.0}, {"help", 2.0}}, 1.5, true, true);
    EXPECT_EQ(constant.weightOf("zzz"), 2.0);
    EXPECT_EQ(constant.gamma(), 3.0);  // doubled when adaptive

    const WordBoostTrie empty({}, 1.5, true, true);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.contains("a"));
    EXPECT_EQ(empty.weightOf("a"), 0.0);  // no entry to read
    EXPECT_EQ(empty.gamma(), 1.5);
}

TEST(WordBoostTrieTest, BoostsWordsAsTheyAreSpeltAndTakesTheBoostBack) {
    const auto state = stateWithTokens();
    const WordBoostTrie trie({{"hello", 2.0}}, 1.5, false, false);
    PrefixNode root;
    double boost = 0.0;
    // "he": a one-token prefix of the phrase is marked but not boosted.
    PrefixNode* he = extend(&root, 1, trie, state, boost);
    EXPECT_EQ(boost, 0.0);
    EXPECT_TRUE(he->mark);
    EXPECT_TRUE(he->boostedBefore);
    // "hello": from its second token on the word is boosted by gamma x weight.
    PrefixNode* hello = extend(he, 2, trie, state, boost);
    EXPECT_NEAR(boost, 1.5 * 2.0, 1e-6);
    EXPECT_TRUE(hello->mark);
    EXPECT_EQ(hello->phrase, kMark + "hello");
    // "hellox" leaves every phrase: the last boost is taken back, once.
    PrefixNode* hellox = extend(hello, 3, trie, state, boost);
    EXPECT_NEAR(boost, -3.0, 1e-6);
    EXPECT_FALSE(hellox->mark);
    extend(hellox, 3, trie, state, boost);
    EXPECT_EQ(boost, 0.0);
    // A word no phrase begins with is neither marked nor boosted.
    PrefixNode* wor = extend(&root, 4, trie, state, boost);
    EXPECT_EQ(boost, 0.0);
    EXPECT_FALSE(wor->mark);
}

TEST(WordBoostTrieTest, AdaptiveBoostFallsWithTheDistanceToTheBestCandidate) {
    const auto state = stateWithTokens();
    const WordBoostTrie trie({{"hello", 2.0}}, 1.5, true, false);
    const struct {
        float best;
        float p;
        double expected;
    } cases[] = {
        {-1.0f, -1.0f, 2 * 1.5 * 2.0 * 0.5},                                            // the best candidate
        {-1.0f, -1.25f, 2 * 1.5 * 2.0 * (1.0 - 1.0 / (std::exp(-0.5) + 1.0))},          // d = 0.25
        {-1.0f, -400.0f, 2 * 1.5 * 2.0 * 0.30000001192092896},                          // far below: the floor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        PrefixNode root;
        double boost = 0.0;
        PrefixNode* he = extend(&root, 1, trie, state, boost, c.best, c.p);
        extend(he, 2, trie, state, boost, c.best, c.p);
        EXPECT_NEAR(boost, c.expected, 1e-5);
    }
}

TEST(WordBoostTrieTest, PhrasesOfSeveralWordsMatchOnTheirLastFourWords) {
    const auto state = stateWithTokens();
    // Constant weights: a phrase of marked pieces ("hello wor" as two marked
    // words) is found in the trie but begins no stored phrase.
    const WordBoostTrie trie({{"hello world", 1.0}}, 1.0, false, true);
    PrefixNode root;
    double boost = 0.0;
    PrefixNode* node = extend(&root, 1, trie, state, boost);
    node = extend(node, 2, trie, state, boost);
    node = extend(node, 4, trie, state, boost);  // "hello wor"
    EXPECT_NEAR(boost, 1.0, 1e-6);
    EXPECT_EQ(node->phrase, kMark + "hello " + kMark + "wor");
    node = extend(node, 5, trie, state, boost);  // "hello world"
    EXPECT_NEAR(boost, 1.0, 1e-6);
    EXPECT_TRUE(node->mark);
}
