#include "ctc-decoder/PrefixNode.h"

#include <algorithm>
#include <cmath>

#include "Dictionary.h"

namespace NIVRA::CTC {

float logAdd(float a, float b) {
    if (a <= kLogZero) return b;
    if (b <= kLogZero) return a;
    const float m = std::max(a, b);
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

PrefixNode::~PrefixNode() {
    // Frees the subtree leaf by leaf, back up through the parent links: no recursion,
    // which a hypothesis as long as a call would overflow, and no allocation, which
    // would end the process when memory has run out.
    PrefixNode* node = this;
    for (;;) {
        if (!node->children.empty()) {
            node = node->children.back().second.get();
            continue;
        }
        if (node == this) break;
        node = node->parent;
        node->children.pop_back();
    }
}

namespace {

bool isFinal(const fst::StdVectorFst& dictionary, int state) {
    return dictionary.Final(state) != fst::TropicalWeight::Zero();
}

}  // namespace

PrefixNode* PrefixNode::getOrCreateChild(int newLabel, int newTimestep, float logProb, bool reset) {
    for (auto& [childLabel, child] : children) {
        if (childLabel != newLabel) continue;
        if (logProb > child->bestLabelLogProb) {
            child->bestLabelLogProb = logProb;
            child->timestep = newTimestep;
        }
        if (!child->exists) {
            child->exists = true;
            child->blankPrev = child->nonBlankPrev = child->blankCur = child->nonBlankCur = kLogZero;
            if (!child->onSkeleton()) child->joinSkeleton();
        }
        return child.get();
    }
    auto child = std::make_unique<PrefixNode>();
    if (hasDictionary) {
        const fst::StdVectorFst& words = dictionary->fst;
        auto& sorted = matcher->matcher;
        sorted.SetState(dictionaryState);
        if (!sorted.Find(newLabel + 1)) {
            if (reset && isFinal(words, dictionaryState)) dictionaryState = words.Start();
            return nullptr;
        }
        const int target = sorted.Value().nextstate;
        child->dictionary = dictionary;
        child->hasDictionary = true;
        child->matcher = matcher;
        child->dictionaryState = (reset && isFinal(words, target)) ? words.Start() : target;
    }
    child->bestLabelLogProb = logProb;
    child->label = newLabel;
    child->timestep = newTimestep;
    child->parent = this;
    // A second child makes this node a branch point. The new child is the last one,
    // so it comes last in depth-first order.
    if (!onSkeleton()) joinSkeleton();
    child->m_skeletonParent = this;
    PrefixNode* made = child.get();
    m_skeletonChildren.push_back(made);
    children.emplace_back(newLabel, std::move(child));
    return made;
}

const PrefixNode* PrefixNode::collectPath(std::vector<int>& labels, std::vector<int>& timesteps,
                                          std::vector<bool>& marks, int stopLabel, std::size_t maxCount) const {
    const PrefixNode* node = this;
    const std::size_t first = labels.size();
    while (node->label != stopLabel && node->label != rootLabel) {
        if (labels.size() - first == maxCount) break;
        labels.push_back(node->label);
        timesteps.push_back(node->timestep);
        marks.push_back(node->mark);
        node = node->parent;
    }
    std::reverse(labels.begin() + static_cast<std::ptrdiff_t>(first), labels.end());
    std::reverse(timesteps.end() - static_cast<std::ptrdiff_t>(labels.size() - first), timesteps.end());
    std::reverse(marks.end() - static_cast<std::ptrdiff_t>(labels.size() - first), marks.end());
    return node;
}

void PrefixNode::fullPath(std::vector<int>& labels, std::vector<int>& timesteps, std::vector<bool>& marks) const {
    collectPath(labels, timesteps, marks, rootLabel);
}

void PrefixNode::lastLabels(std::size_t count, std::vector<int>& labels) const {
    std::vector<int> timesteps;
    std::vector<bool> marks;
    collectPath(labels, timesteps, marks, -1, count);
}

std::size_t PrefixNode::advanceAndCollect(std::vector<PrefixNode*>& out) {
    // Depth first, a node before its children, children in creation order.
    PrefixNode* start = this;
    while (!start->onSkeleton()) start = start->children.front().second.get();
    std::size_t visited = 0;
    std::vector<PrefixNode*> pending{start};
    while (!pending.empty()) {
        PrefixNode* node = pending.back();
        pending.pop_back();
        ++visited;
        if (node->exists) {
            node->blankPrev = node->blankCur;
            node->nonBlankPrev = node->nonBlankCur;
            node->blankCur = node->nonBlankCur = kLogZero;
            node->score = logAdd(node->blankPrev, node->nonBlankPrev);
            out.push_back(node);
        }
        pending.insert(pending.end(), node->m_skeletonChildren.rbegin(), node->m_skeletonChildren.rend());
    }
    return visited;
}

void PrefixNode::detach(PrefixNode* node) {
    node->exists = false;
    // The root belongs to its decoder state and is never freed here.
    while (node->parent != nullptr) {
        if (!node->children.empty()) {
            // Dead with one child, the node is history between two skeleton nodes.
            if (node->children.size() == 1 && node->onSkeleton()) node->leaveSkeleton();
            return;
        }
        PrefixNode* parent = node->parent;
        auto& siblings = parent->children;
        const auto it = std::find_if(siblings.begin(), siblings.end(),
                                     [node](const auto& entry) { return entry.second.get() == node; });
        if (it == siblings.end()) return;
        node->dropFromSkeleton();
        // Ownership leaves the list before the entry goes, so the node is freed
        // only once nothing of it is used any more.
        const std::unique_ptr<PrefixNode> owned = std::move(it->second);
        siblings.erase(it);
        if (parent->exists) return;
        node = parent;
    }
}

void PrefixNode::joinSkeleton() {
    // This node is dead with one child, on the edge from its nearest skeleton
    // ancestor down to one skeleton node; it takes that node's place there.
    PrefixNode* top = this;
    PrefixNode* above = parent;
    while (!above->onSkeleton()) {
        top = above;
        above = above->parent;
    }
    auto& siblings = above->m_skeletonChildren;
    const auto below = std::find_if(siblings.begin(), siblings.end(),
                                    [top](const PrefixNode* node) { return node->m_edgeTop == top; });
    PrefixNode* lower = *below;
    *below = this;
    m_skeletonParent = above;
    m_edgeTop = top;
    m_skeletonChildren.assign(1, lower);
    lower->m_skeletonParent = this;
    lower->m_edgeTop = children.front().second.get();
}

void PrefixNode::leaveSkeleton() {
    // Dead with one child: its one skeleton child takes its place.
    PrefixNode* lower = m_skeletonChildren.front();
    auto& siblings = m_skeletonParent->m_skeletonChildren;
    *std::find(siblings.begin(), siblings.end(), this) = lower;
    lower->m_skeletonParent = m_skeletonParent;
    lower->m_edgeTop = m_edgeTop;
    m_skeletonParent = nullptr;
    std::vector<PrefixNode*>().swap(m_skeletonChildren);
}

void PrefixNode::dropFromSkeleton() {
    // A leaf being freed: nothing below it is on the skeleton.
    if (m_skeletonParent == nullptr) return;
    auto& siblings = m_skeletonParent->m_skeletonChildren;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    m_skeletonParent = nullptr;
}

void PrefixNode::attachDictionary(const Dictionary* newDictionary) {
    dictionary = newDictionary;
    dictionaryState = newDictionary->fst.Start();
    hasDictionary = true;
}

void PrefixNode::shareMatcher(std::shared_ptr<DictionaryMatcher> newMatcher) { matcher = std::move(newMatcher); }

}  // namespace NIVRA::CTC
