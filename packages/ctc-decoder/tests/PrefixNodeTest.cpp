/*
 * Builds small prefix tries by hand and checks how they grow, shrink and are read back. Nodes come
 * from getOrCreateChild(label, time step, log probability) and belong to their parent; detach
 * marks a node dead and frees it once it has no children. advanceAndCollect closes a time step: it
 * moves the current probabilities to the previous ones and lists the live nodes. Each test has its
 * own root on the stack, so no state passes between tests.
 */
#include "ctc-decoder/PrefixNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Dictionary.h"

using namespace NIVRA::CTC;

TEST(PrefixNodeTest, AChildKeepsTheStepOfItsBestProbability) {
    PrefixNode root;
    PrefixNode* child = root.getOrCreateChild(3, 1, -2.0f);
    // The same label gives the same node. -3.0 is below the stored -2.0, so step 1 stays; the -1.0
    // that follows is higher, so step 4 replaces it.
    EXPECT_EQ(root.getOrCreateChild(3, 2, -3.0f), child);
    EXPECT_EQ(child->timestep, 1);
    root.getOrCreateChild(3, 4, -1.0f);
    EXPECT_EQ(child->timestep, 4);
    EXPECT_EQ(child->bestLabelLogProb, -1.0f);
    EXPECT_EQ(root.childCount(), 1u);
}

TEST(PrefixNodeTest, RevivingADeadChildResetsOnlyItsStepProbabilities) {
    PrefixNode root;
    PrefixNode* child = root.getOrCreateChild(1, 0, -1.0f);
    child->getOrCreateChild(2, 1, -1.0f);
    // All four values are moved away from kLogZero so that the reset on revival shows.
    child->blankPrev = child->nonBlankPrev = child->blankCur = child->nonBlankCur = -0.5f;
    PrefixNode::detach(child);  // has a child: stays, dead
    EXPECT_FALSE(child->exists);
    EXPECT_EQ(root.getOrCreateChild(1, 5, -2.0f), child);
    EXPECT_TRUE(child->exists);
    EXPECT_EQ(child->blankPrev, kLogZero);
    EXPECT_EQ(child->nonBlankCur, kLogZero);
    EXPECT_EQ(child->childCount(), 1u);
    // Step 5 came with -2.0, below the -1.0 of step 0, so the older step stays.
    EXPECT_EQ(child->timestep, 0);
}

TEST(PrefixNodeTest, DetachFreesDeadLeavesAndTheDeadAncestorsTheyLeave) {
    PrefixNode root;
    PrefixNode* middle = root.getOrCreateChild(1, 0, -1.0f);
    PrefixNode* leaf = middle->getOrCreateChild(2, 1, -1.0f);
    PrefixNode* other = root.getOrCreateChild(3, 0, -1.0f);
    PrefixNode::detach(middle);
    // middle is dead but still holds leaf, so the root keeps both children.
    EXPECT_EQ(root.childCount(), 2u);
    PrefixNode::detach(leaf);  // frees the leaf, then its dead parent
    // middle and leaf dangle from here on; only other may still be read.
    ASSERT_EQ(root.childCount(), 1u);
    EXPECT_EQ(root.children[0].second.get(), other);
    PrefixNode::detach(&root);  // the root is never freed
    EXPECT_FALSE(root.exists);
    EXPECT_EQ(root.childCount(), 1u);
}

TEST(PrefixNodeTest, CollectPathStopsAtTheMaximumOrTheStopLabel) {
    PrefixNode root;
    PrefixNode* a = root.getOrCreateChild(0, 0, -1.0f);
    PrefixNode* b = a->getOrCreateChild(1, 1, -1.0f);
    PrefixNode* c = b->getOrCreateChild(2, 2, -1.0f);
    std::vector<int> labels, steps;
    std::vector<bool> marks;
    // -1 matches no label here, so the limit of one label ends the walk. The result is the node
    // where the walk stopped.
    EXPECT_EQ(a->collectPath(labels, steps, marks, -1, 1), &root);
    EXPECT_EQ(labels, std::vector<int>{0});
    labels.clear(), steps.clear(), marks.clear();
    EXPECT_EQ(c->collectPath(labels, steps, marks, -1, 1), b);
    labels.clear(), steps.clear(), marks.clear();
    // Goes up from c over 2 and 1 and stops at a, whose label 0 is left out. The labels come out
    // from the root downwards, not in the order of the walk.
    EXPECT_EQ(c->collectPath(labels, steps, marks, 0), a);
    EXPECT_EQ(labels, (std::vector<int>{1, 2}));
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    labels.clear(), steps.clear(), marks.clear();
    c->fullPath(labels, steps, marks);
    EXPECT_EQ(labels, (std::vector<int>{0, 1, 2}));
}

TEST(PrefixNodeTest, AdvanceAndCollectVisitsLiveNodesParentsFirst) {
    PrefixNode root;
    PrefixNode* a = root.getOrCreateChild(0, 0, -1.0f);
    PrefixNode* aa = a->getOrCreateChild(1, 0, -1.0f);
    PrefixNode* b = root.getOrCreateChild(2, 0, -1.0f);
    a->nonBlankCur = -1.0f;
    a->blankCur = -1.0f;
    // Marked dead by hand, a keeps its child aa, which must still be collected.
    a->exists = false;
    aa->blankCur = -0.5f;
    std::vector<PrefixNode*> live;
    root.advanceAndCollect(live);
    EXPECT_EQ(live, (std::vector<PrefixNode*>{&root, aa, b}));
    EXPECT_EQ(aa->blankPrev, -0.5f);
    EXPECT_EQ(aa->blankCur, kLogZero);
    // nonBlankCur of aa was never set, so the blank probability alone makes the score.
    EXPECT_EQ(aa->score, -0.5f);
    EXPECT_EQ(a->blankPrev, kLogZero);  // dead nodes are not advanced
    EXPECT_NEAR(logAdd(std::log(0.25f), std::log(0.5f)), std::log(0.75f), 1e-6);
    EXPECT_EQ(logAdd(kLogZero, -3.0f), -3.0f);
}

TEST(PrefixNodeTest, CollectsTheLiveNodesInTheTriesDepthFirstOrderThroughGrowthAndPruning) {
    // Beams grow children (new ones, or dead ones revived), and all but a few are
    // detached, as in a search; now and then a dead node grows one too. Every time step must give the live nodes in the
    // order of a walk of the whole trie, while visiting only them and their branch
    // points.
    std::mt19937 engine(5);
    PrefixNode root;
    std::vector<PrefixNode*> live;
    root.advanceAndCollect(live);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        for (PrefixNode* beam : std::vector<PrefixNode*>(live)) {
            for (int label = 0; label < 3; ++label) {
                if (engine() % 2 == 0) beam->getOrCreateChild(label, step, -1.0f);
            }
        }
        // Now and then a child of any node, dead history included.
        if (engine() % 20 == 0) {
            PrefixNode* node = &root;
            while (!node->children.empty() && engine() % 8 != 0) {
                node = node->children[engine() % node->children.size()].second.get();
            }
            node->getOrCreateChild(static_cast<int>(engine() % 3), step, -1.0f);
        }
        std::vector<PrefixNode*> walked;
        // The reference walk uses its own stack. Children are pushed last to first so that the
        // first is popped next, and dead nodes are expanded too, since live ones may lie below
        // them.
        std::vector<PrefixNode*> pending{&root};
        while (!pending.empty()) {
            PrefixNode* node = pending.back();
            pending.pop_back();
            if (node->exists) walked.push_back(node);
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->second.get());
        }
        live.clear();
        const std::size_t visited = root.advanceAndCollect(live);
        ASSERT_EQ(live, walked);
        // detach frees dead leaves, so n live nodes have fewer than n dead branch points above
        // them. With 5 live nodes that is at most 5 + 4 visits, plus the root.
        EXPECT_LE(visited, 2 * live.size() + 1);
        // In random order some parents are detached before their children and some after, so nodes
        // that stay dead and chains of freed ancestors both occur.
        std::shuffle(live.begin(), live.end(), engine);
        const std::size_t keep = 1 + engine() % 5;
        // Only dead nodes are freed, so the entries still to be detached and the kept ones stay
        // valid.
        for (std::size_t i = keep; i < live.size(); ++i) PrefixNode::detach(live[i]);
        // Without min, a keep above the number of live nodes would append null pointers.
        live.resize(std::min(keep, live.size()));
    }
}

TEST(PrefixNodeTest, TheDictionaryRejectsLabelsThatLeaveItsWords) {
    // One word: labels 0 then 1 (arcs 1 and 2), final after it.
    Dictionary dictionary;
    const std::unordered_map<std::string, int> charMap{{"a", 1}, {"b", 2}};
    ASSERT_TRUE(addDictionaryWord("ab", charMap, false, 0, dictionary.fst));
    EXPECT_FALSE(addDictionaryWord("ax", charMap, false, 0, dictionary.fst));
    fst::ArcSort(&dictionary.fst, fst::ILabelCompare<fst::StdArc>());
    PrefixNode root;
    // dictionary is declared before root and so outlives the nodes that use it.
    root.attachDictionary(&dictionary);
    root.shareMatcher(std::make_shared<DictionaryMatcher>(dictionary.fst));

    // Label 1 is arc 2, but only arc 1 leaves the start state.
    EXPECT_EQ(root.getOrCreateChild(1, 0, -1.0f), nullptr);
    PrefixNode* a = root.getOrCreateChild(0, 0, -1.0f);
    ASSERT_NE(a, nullptr);
    PrefixNode* ab = a->getOrCreateChild(1, 1, -1.0f);
    ASSERT_NE(ab, nullptr);
    // The word ended: its node starts over from the dictionary's start.
    EXPECT_EQ(ab->dictionaryState, dictionary.fst.Start());
    // No arc leaves the end of "ab", so label 0 fits only because of the restart.
    EXPECT_NE(ab->getOrCreateChild(0, 2, -1.0f), nullptr);
}
