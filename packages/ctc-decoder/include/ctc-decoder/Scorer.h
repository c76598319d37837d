#pragma once
// The n-gram language-model terms of the CTC prefix beam search.
//
// A Scorer is read-only once constructed, so every stream's decoder may use one
// shared instance from its own thread without a lock. The model arrives as the
// bytes of a binary n-gram model (a payload of the speech container); the bytes
// are not kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lm::base {
class Model;
}

namespace NIVRA::CTC {

class PrefixNode;
// The word dictionary acceptor over labels + 1 (0 is epsilon); defined beside the
// sources so that OpenFST stays out of this header.
struct Dictionary;

inline constexpr const char* kBeginSentenceToken = "<s>";
inline constexpr const char* kEndSentenceToken = "</s>";
inline constexpr const char* kUnknownToken = "<unk>";
// The score of an n-gram with an unknown word: a natural-log value.
inline constexpr double kOovScore = -1000.0;
// log10(e) rounded to single precision: the model's log10 scores are divided by it.
inline constexpr double kLog10E = 0.4342944920063019;

class Scorer {
public:
    // Loads the model from its bytes, maps the label alphabet and, for a model
    // whose words are longer than one character, builds the word dictionary.
    // Refuses empty blobs, text-format models and bytes that are not a whole
    // binary model with VmsException family members.
    Scorer(double alpha, double beta, const char* blob, std::size_t blobSize,
           const std::vector<std::string>& charList);
    ~Scorer();
    Scorer(const Scorer&) = delete;
    Scorer& operator=(const Scorer&) = delete;

    double conditionalLogProb(const std::vector<std::string>& words) const;
    double sequenceLogProb(const std::vector<std::string>& words) const;
    double sentenceLogProb(const std::vector<std::string>& words) const;
    // The n-gram that ends at a node of the prefix trie, oldest word first.
    std::vector<std::string> lastNgram(const PrefixNode* node) const;
    // conditionalLogProb(lastNgram(node)); for a character model without building
    // the words, since the search asks for it on every extension.
    double lastNgramLogProb(const PrefixNode* node) const;
    // A character model's log-probability that the sentence ends after the node; at
    // the root, sentenceLogProb of the empty sentence.
    double sentenceEndLogProb(const PrefixNode* node) const;
    std::string labelsToString(const std::vector<int>& labels) const;
    std::vector<std::string> labelsToWords(const std::vector<int>& labels) const;

    double alpha() const { return m_alpha; }
    double beta() const { return m_beta; }
    bool characterBased() const { return m_characterBased; }
    const Dictionary* dictionary() const { return m_dictionary.get(); }
    std::uint64_t maxOrder() const { return m_maxOrder; }
    std::uint64_t dictionarySize() const { return m_dictionarySize; }
    int spaceLabel() const { return m_spaceLabel; }
    const std::vector<std::string>& charList() const { return m_charList; }
    const std::vector<std::string>& vocabulary() const { return m_vocabulary; }

private:
    // The label as an index of the alphabet; VmsInvalidRangeException outside it.
    std::size_t labelIndexOf(int label) const;

    double m_alpha;
    double m_beta;
    std::unique_ptr<Dictionary> m_dictionary;
    std::unique_ptr<lm::base::Model> m_languageModel;
    bool m_characterBased = true;
    std::uint64_t m_maxOrder = 0;
    std::uint64_t m_dictionarySize = 0;
    int m_spaceLabel = -1;
    std::vector<std::string> m_charList;
    std::unordered_map<std::string, int> m_charMap;
    std::vector<std::string> m_vocabulary;
    // The model's index of each label's text.
    std::vector<unsigned> m_labelIndex;
};

// One scorer per distinct model: streams whose weights, model bytes and alphabet
// are equal share one instance, held only while some stream holds it. A second
// model never decodes against the first one's language model or alphabet.
std::shared_ptr<const Scorer> sharedScorer(double alpha, double beta, const char* blob, std::size_t blobSize,
                                           const std::vector<std::string>& charList);

// Number of UTF-8 characters: bytes outside 0x80-0xBF.
std::uint64_t utf8Length(const std::string& text);
// The pieces between occurrences of the delimiter; empty pieces are dropped.
std::vector<std::string> splitByDelimiter(const std::string& text, const std::string& delimiter);
// One piece per UTF-8 character; an empty text gives one empty piece.
std::vector<std::string> splitUtf8Chars(const std::string& text);

// A second n-gram model that scores whole sentences (log10), for speaker realignment.
class KenlmModel {
public:
    KenlmModel(const char* blob, std::size_t size);
    ~KenlmModel();
    KenlmModel(const KenlmModel&) = delete;
    KenlmModel& operator=(const KenlmModel&) = delete;

    float scoreSentence(const std::string& sentence) const;

private:
    std::unique_ptr<lm::base::Model> m_model;
};

class KenlmLanguageModel {
public:
    KenlmLanguageModel(const char* blob, std::size_t size);

    float scoreSentence(const std::string& sentence) const;

private:
    std::unique_ptr<KenlmModel> m_model;
};

}  // namespace NIVRA::CTC
