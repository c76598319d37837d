#pragma once
// Raises the score of beams whose last words spell, or begin to spell, a phrase
// of the user's custom vocabulary. One per stream, used by that stream's thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NIVRA::CTC {

class CtcDecoderState;
class PrefixNode;

// The word-piece marker U+2581 in UTF-8.
inline constexpr const char* kWordMarker = "\xE2\x96\x81";

// A byte trie over " abcdefghijklmnopqrstuvwxyz'" and the three bytes of the
// word marker; any other byte takes the slot of the space.
class CharTrie {
public:
    static constexpr std::size_t kSlots = 31;

    explicit CharTrie(const std::string& alphabet);
    ~CharTrie();
    CharTrie(const CharTrie&) = delete;
    CharTrie& operator=(const CharTrie&) = delete;

    void insert(const std::string& text);
    // -1 when the text (marker bytes skipped) is no path of the trie, else
    // whether a word ends there (1 or 0). An empty text gives -1.
    int find(const std::string& text) const;
    bool contains(const std::string& text) const { return find(text) != -1; }

private:
    struct Node {
        std::array<std::unique_ptr<Node>, kSlots> children{};
        bool endOfWord = false;
        // Not owned: lets the destructor climb back without a stack.
        Node* parent = nullptr;
    };
    std::size_t slotOf(unsigned char byte) const { return m_slots[byte]; }

    std::unique_ptr<Node> m_root;
    std::array<std::uint8_t, 256> m_slots{};
};

// The alphabet of the boost trie.
extern const std::string kBoostAlphabet;

struct TokenWord {
    std::string text;
    int tokenCount = 0;
};

// Joins "##" continuation pieces to the word before them.
std::vector<TokenWord> groupTokensIntoWords(const std::vector<std::string>& tokenTexts);

class WordBoostTrie {
public:
    WordBoostTrie(const std::map<std::string, double>& boostPhrases, double gamma, bool adaptive,
                  bool allWeightsAreConstant);

    bool isEmpty() const { return m_boostWords.empty(); }
    bool contains(const std::string& text) const;
    double weightOf(const std::string& text) const;
    double gamma() const { return m_gamma; }

    // The term added to the log-probability p of the extension into node; best is
    // the frame's best candidate log-probability. Updates node's mark, phrase and
    // boostedBefore.
    double boostScore(const CtcDecoderState& state, PrefixNode& node, float best, float p) const;

private:
    double m_gamma;
    bool m_adaptive;
    bool m_allWeightsAreConstant;
    std::unique_ptr<CharTrie> m_trie;
    // Ordered, so that the entry read for constant weights and the winner among
    // equally short phrases are the same on every run.
    std::map<std::string, double> m_boostWords;
};

}  // namespace NIVRA::CTC
