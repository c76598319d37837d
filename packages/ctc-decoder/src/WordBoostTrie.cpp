/*
 * Works out how much a decoding path's score changes when its latest words spell a boost phrase or
 * the beginning of one. The constructor stores each phrase with and without a leading word marker,
 * in a character trie for prefix tests and in a map for weights. boostScore turns a path's last
 * labels into token texts, joins these into words and tests the last one to four of them. It
 * returns a boost, a negative amount that takes an earlier boost back, or zero. Its findings stay
 * on the PrefixNode, whose earlier phrase, boost and flag it reads first.
 */
#include "ctc-decoder/WordBoostTrie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ctc-decoder/CtcDecoderState.h"
#include "ctc-decoder/PrefixNode.h"

namespace NIVRA::CTC {

// The space has to stay first: its slot, 0, is also the one given to bytes outside the alphabet.
const std::string kBoostAlphabet = std::string(" abcdefghijklmnopqrstuvwxyz'") + kWordMarker;

namespace {

// How many labels of a path the booster looks back over.
constexpr std::size_t kBoostHistory = 25;
// The lower bound of the adaptive scale.
constexpr double kAdaptiveFloor = 0.30000001192092896;

bool isMarkerByte(unsigned char byte) { return byte == 0xE2 || byte == 0x96 || byte == 0x81; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CharTrie::CharTrie(const std::string& alphabet) : m_root(std::make_unique<Node>()) {
    // Bytes outside the alphabet share the slot of the space.
    m_slots.fill(0);
    for (std::size_t i = 0; i < alphabet.size() && i < kSlots; ++i) {
        m_slots[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
}

CharTrie::~CharTrie() {
    // Frees leaf by leaf, back up through the parent links: no recursion and no
    // allocation, so that a long phrase or exhausted memory cannot end the process.
    Node* node = m_root.get();
    for (;;) {
        const auto child = std::find_if(node->children.begin(), node->children.end(),
                                        [](const std::unique_ptr<Node>& slot) { return slot != nullptr; });
        if (child != node->children.end()) {
            node = child->get();
            continue;
        }
        Node* parent = node->parent;
        if (parent == nullptr) break;
        for (auto& slot : parent->children) {
            if (slot.get() == node) {
                // The node has no children left, so freeing it goes no deeper.
                slot.reset();
                break;
            }
        }
        node = parent;
    }
}

void CharTrie::insert(const std::string& text) {
    Node* node = m_root.get();
    for (const char c : text) {
        auto& child = node->children[slotOf(static_cast<unsigned char>(c))];
        if (!child) {
            child = std::make_unique<Node>();
            // The destructor climbs by this link; a null one would end its loop here and leave the
            // rest to recursive freeing.
            child->parent = node;
        }
        node = child.get();
    }
    node->endOfWord = true;
}

// Returns 1 for a whole phrase, 0 for the mere beginning of one, -1 for no match or empty text.
// With only "hello" inserted, "hello" gives 1, "he" 0 and "hex" -1. Marker bytes are stepped over,
// so a marked word takes the same path as a plain one.
int CharTrie::find(const std::string& text) const {
    if (text.empty()) return -1;
    const Node* node = m_root.get();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isMarkerByte(byte)) continue;
        node = node->children[slotOf(byte)].get();
        if (node == nullptr) return -1;
    }
    return node->endOfWord ? 1 : 0;
}

// A "##" text continues the last word, any other starts a new one: "he", "##llo", "x" become
// "hello" of two tokens and "x" of one.
std::vector<TokenWord> groupTokensIntoWords(const std::vector<std::string>& tokenTexts) {
    std::vector<TokenWord> words;
    bool open = false;
    for (const std::string& text : tokenTexts) {
        if (startsWith(text, "##")) {
            // A history cut inside a word can begin with a continuation. It needs a word to join,
            // since back() on an empty vector is undefined; the count starts at 0 because the
            // piece is counted below.
            if (!open) {
                words.push_back({"", 0});
                open = true;
            }
            words.back().text += text.substr(2);
            ++words.back().tokenCount;
            continue;
        }
        words.push_back({text, 1});
        open = true;
    }
    return words;
}

WordBoostTrie::WordBoostTrie(const std::map<std::string, double>& boostPhrases, double gamma, bool adaptive,
                             bool allWeightsAreConstant)
    : m_gamma(gamma), m_adaptive(adaptive), m_allWeightsAreConstant(allWeightsAreConstant), m_boostWords(boostPhrases) {
    if (boostPhrases.empty()) return;
    m_trie = std::make_unique<CharTrie>(kBoostAlphabet);
    for (const auto& [phrase, weight] : boostPhrases) {
        m_trie->insert(phrase);
        m_trie->insert(kWordMarker + phrase);
        // weightOf compares byte by byte, without find's skipping of marker bytes, so it needs the
        // marked spelling as well.
        m_boostWords[kWordMarker + phrase] = weight;
    }
    // The adaptive scale is 0.5 when p equals best, so the doubled gamma then yields the plain
    // boost.
    if (m_adaptive) m_gamma *= 2.0;
}

bool WordBoostTrie::contains(const std::string& text) const { return m_trie && m_trie->contains(text); }

// Takes the weight of the shortest entry that begins with the text; on equal length the first in
// map order wins. With "hello" at 2 and "help" at 3, "hel" gets 3.
double WordBoostTrie::weightOf(const std::string& text) const {
    if (m_boostWords.empty()) return 0.0;
    if (m_allWeightsAreConstant) return m_boostWords.begin()->second;
    const std::pair<const std::string, double>* shortest = nullptr;
    for (const auto& entry : m_boostWords) {
        if (startsWith(entry.first, text) && (shortest == nullptr || entry.first.size() < shortest->first.size())) {
            shortest = &entry;
        }
    }
    return shortest ? shortest->second : 0.0;
}

double WordBoostTrie::boostScore(const CtcDecoderState& state, PrefixNode& node, float best, float p) const {
    const auto weight = static_cast<float>(m_gamma);
    std::vector<int> labels;
    node.lastLabels(kBoostHistory, labels);
    const std::vector<std::string>& tokens = state.tokens();
    std::vector<std::string> texts;
    texts.reserve(labels.size());
    for (const int label : labels) {
        texts.push_back(label >= 0 && static_cast<std::size_t>(label) < tokens.size()
                            ? tokens[static_cast<std::size_t>(label)]
                            : std::string());
    }
    const std::vector<TokenWord> words = groupTokensIntoWords(texts);
    if (words.empty()) return 0.0;

    const std::size_t n = words.size();
    const std::string& t = words[n - 1].text;
    const bool j = contains(t);
    bool k = false, l = false, f = false;
    std::string v, w3, w4;
    std::string u = t;
    if (n >= 2) {
        v = words[n - 2].text + " " + t;
        k = contains(v);
        u = v;
    }
    if (n >= 3) {
        w3 = words[n - 3].text + " " + v;
        l = contains(w3);
        u = w3;
    }
    if (n >= 4) {
        w4 = words[n - 4].text + " " + w3;
        f = contains(w4);
        u = w4;
    }

    node.mark = false;
    // Copied before the overwrite, because the take-back test compares the new phrase with the
    // earlier one.
    const std::string old = node.phrase;
    node.phrase = u;

    const bool any = j || k || l || f;
    // Once "hello" has earned 3, a following "##x" matches nothing and returns -3. A boost that is
    // already negative is not taken back again.
    if (node.boostedBefore && !any && startsWith(u, old) && node.boost > 0.0f) return -static_cast<double>(node.boost);

    // A lone word of one token or one character is marked but earns nothing yet: "he" returns 0,
    // and "##llo" then brings the boost for "hello".
    if (j && !k && !l && !f) {
        const std::string marker = kWordMarker;
        const bool markerAndOneByte = t.size() == marker.size() + 1 && startsWith(t, marker);
        if (words[n - 1].tokenCount <= 1 || t.size() == 1 || t == marker || markerAndOneByte) {
            node.mark = node.boostedBefore = true;
            return 0.0;
        }
    }

    if (any) {
        // The longest match decides the weight, four words before three, two and one.
        const std::string& phrase = f ? w4 : l ? w3 : k ? v : t;
        double b = weightOf(phrase) * weight;
        node.mark = node.boostedBefore = true;
        if (m_adaptive && b > 0.0) {
            // Expects best to be at least p: the root of a negative d is NaN, which std::max would
            // pass on. The scale falls from 0.5 at d = 0 and reaches the floor near d = 0.72, so a
            // boost keeps at least 0.6 of its plain size.
            const float d = best - p;
            const float s = 1.0f - 1.0f / (std::exp(-std::sqrt(d)) + 1.0f);
            b = b * std::max(static_cast<double>(s), kAdaptiveFloor);
        }
        return b;
    }
    return 0.0;
}

}  // namespace NIVRA::CTC
