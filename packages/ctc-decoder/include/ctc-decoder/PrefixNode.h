#pragma once
// One node of the prefix trie of the CTC beam search: the label sequence on its
// path from the root, with the CTC log-probabilities of that sequence.
//
// A trie belongs to one decoder state and is used by one thread at a time. The
// root is owned by its decoder state; every other node by its parent. Traversal
// and destruction are iterative, so a hypothesis of any length is safe, and
// destruction allocates nothing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NIVRA::CTC {

struct Dictionary;
// A sorted matcher over the dictionary, shared by all nodes of one decoder state.
struct DictionaryMatcher;

// log 0 of the search: the lowest finite float.
inline constexpr float kLogZero = -std::numeric_limits<float>::max();

// log(exp(a) + exp(b)) in single precision, with kLogZero as log 0.
float logAdd(float a, float b);

class PrefixNode {
public:
    PrefixNode() = default;
    ~PrefixNode();
    PrefixNode(const PrefixNode&) = delete;
    PrefixNode& operator=(const PrefixNode&) = delete;

    // The child with this label, made when missing; null when the dictionary
    // rejects the label. A higher log-probability than the child's best moves
    // the child's timestep to this one.
    PrefixNode* getOrCreateChild(int label, int timestep, float logProb, bool reset = true);

    // Walks towards the root while the label is neither stopLabel nor the root's,
    // collecting at most maxCount labels; the lists come out oldest first. Returns
    // the node at which the walk stopped.
    const PrefixNode* collectPath(std::vector<int>& labels, std::vector<int>& timesteps, std::vector<bool>& marks,
                                  int stopLabel, std::size_t maxCount = std::numeric_limits<std::size_t>::max()) const;
    void fullPath(std::vector<int>& labels, std::vector<int>& timesteps, std::vector<bool>& marks) const;
    void lastLabels(std::size_t count, std::vector<int>& labels) const;

    // Closes one time step for the trie below this node: current values become
    // previous ones, and every live node is appended, a node before its children.
    // Only the live nodes and the branch points between them are visited, so the
    // cost follows the beams, not the stream's history. Returns how many nodes
    // were visited.
    std::size_t advanceAndCollect(std::vector<PrefixNode*>& out);

    // Marks the node dead; a dead leaf is freed, and so are its dead ancestors
    // that become leaves. The node must not be used after this call.
    static void detach(PrefixNode* node);

    void attachDictionary(const Dictionary* dictionary);
    void shareMatcher(std::shared_ptr<DictionaryMatcher> matcher);
    void setPhrase(std::string phrase) { this->phrase = std::move(phrase); }

    std::size_t childCount() const { return children.size(); }

    float blankPrev = kLogZero;
    float nonBlankPrev = kLogZero;
    float blankCur = kLogZero;
    float nonBlankCur = kLogZero;
    float bestLabelLogProb = kLogZero;
    float score = kLogZero;
    float boost = 0.0f;
    std::string phrase;
    bool mark = false;
    bool boostedBefore = false;
    float approxLogProb = 0.0f;
    int label = -1;
    int timestep = 0;
    PrefixNode* parent = nullptr;
    int rootLabel = -1;
    bool exists = true;
    bool hasDictionary = false;
    std::vector<std::pair<int, std::unique_ptr<PrefixNode>>> children;
    const Dictionary* dictionary = nullptr;
    int dictionaryState = 0;
    std::shared_ptr<DictionaryMatcher> matcher;
    // The language-model term of the extension into this node depends on the path
    // alone, so it is computed once: the search extends the same nodes every frame.
    bool hasLanguageModelTerm = false;
    double languageModelTerm = 0.0;

private:
    // The skeleton of the trie: the live nodes, the root and every node with two or
    // more children, each linked to its nearest skeleton ancestor. It leaves out the
    // dead single-child nodes that a long stream's history is made of, and keeps each
    // node's skeleton children in depth-first order, so that a time step walks the
    // beams in the trie's order without walking the history.
    bool onSkeleton() const { return parent == nullptr || m_skeletonParent != nullptr; }
    void joinSkeleton();
    void leaveSkeleton();
    void dropFromSkeleton();

    // Null off the skeleton and at the root.
    PrefixNode* m_skeletonParent = nullptr;
    std::vector<PrefixNode*> m_skeletonChildren;
    // The child of m_skeletonParent on the path down to this node (this node itself
    // when it is that child).
    PrefixNode* m_edgeTop = this;
};

}  // namespace NIVRA::CTC
