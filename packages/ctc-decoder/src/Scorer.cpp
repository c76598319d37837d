/*
 * Scores text with KenLM n-gram models and builds the spelling dictionary that limits the beam
 * search. Loading a Scorer collects the model's words, decides from them whether it works on
 * characters or words, and for words turns them into a minimal acceptor. During the search the
 * scorer walks from a prefix node up through its parents to gather the last n-gram. Its results
 * are natural logarithms, while KenlmModel returns KenLM's base-10 sums. sharedScorer lets callers
 * with equal models, alphabets and weights use one instance.
 */
#include "ctc-decoder/Scorer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

#include <lm/enumerate_vocab.hh>
#include <lm/model.hh>
#include <lm/state.hh>

#include "BinaryModel.h"
#include "Dictionary.h"
#include "ctc-decoder/PrefixNode.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::CTC {

namespace {

// Collects the model's words in the order the loader enumerates them.
class RetriveStrEnumerateVocab : public lm::EnumerateVocab {
public:
    // Copies the text, because a StringPiece only points into memory owned by the loader.
    void Add(lm::WordIndex, const StringPiece& text) override { vocabulary.emplace_back(text.data(), text.size()); }
    std::vector<std::string> vocabulary;
};

// In UTF-8 these are the bytes after the first of a multi-byte character. The parameter is
// unsigned because a plain char may be negative and would then miss the range.
bool isContinuationByte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

// Counts the bytes that start a character, so "é", stored as C3 A9, has length 1. Malformed text
// is not detected.
std::uint64_t utf8Length(const std::string& text) {
    return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !isContinuationByte(static_cast<unsigned char>(c));
    }));
}

// Starts a new piece at each byte that is not a continuation byte. An empty text gives one empty
// piece, not an empty list, and callers have to allow for that.
std::vector<std::string> splitUtf8Chars(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    for (const char c : text) {
        if (!isContinuationByte(static_cast<unsigned char>(c)) && !current.empty()) {
            pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        }
        current.push_back(c);
    }
    pieces.push_back(std::move(current));
    return pieces;
}

// Drops empty pieces: " a  b " split at a space gives "a" and "b". An empty delimiter returns the
// whole text as one piece.
std::vector<std::string> splitByDelimiter(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    // After a trailing delimiter start equals the text size; find then fails and the loop ends
    // without adding a piece.
    while (start <= text.size()) {
        const std::size_t end = text.find(delimiter, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start) pieces.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + delimiter.size();
    }
    return pieces;
}

// With a = 1, b = 2 and the space = 3, the word "ab" becomes a chain of arcs 1, 2, 3 whose last
// state is final. All labels are looked up before the first state is added, so a failed word
// leaves no partial chain.
bool addDictionaryWord(const std::string& word, const std::unordered_map<std::string, int>& charMap, bool addSpace,
                       int spaceFstLabel, fst::StdVectorFst& dictionary) {
    std::vector<int> labels;
    for (const std::string& character : splitUtf8Chars(word)) {
        if (character == " ") {
            labels.push_back(spaceFstLabel);
            continue;
        }
        const auto found = charMap.find(character);
        if (found == charMap.end()) return false;
        labels.push_back(found->second);
    }
    if (addSpace) labels.push_back(spaceFstLabel);
    // The first word creates the start state that the later chains share.
    if (dictionary.NumStates() == 0) dictionary.SetStart(dictionary.AddState());
    int from = dictionary.Start();
    for (const int label : labels) {
        const int to = dictionary.AddState();
        dictionary.AddArc(from, fst::StdArc(label, label, fst::TropicalWeight::One(), to));
        from = to;
    }
    dictionary.SetFinal(from, fst::TropicalWeight::One());
    return true;
}

// The load order matters: the words are enumerated while the model is read, the choice between
// characters and words needs those words, and the dictionary needs both the choice and the
// character map.
Scorer::Scorer(double alpha, double beta, const char* blob, std::size_t blobSize,
               const std::vector<std::string>& charList)
    : m_alpha(alpha), m_beta(beta), m_charList(charList) {
    if (blobSize == 0) throw COMMON::VmsInvalidParameterException("Invalid language model blob");
    RetriveStrEnumerateVocab enumerate;
    lm::ngram::Config config;
    // Points at a local object, which is used only while the model loads; the words are moved out
    // afterwards.
    config.enumerate_vocab = &enumerate;
    m_languageModel = loadBinaryModel(blob, blobSize, config, "Scorer::Scorer");
    m_maxOrder = m_languageModel->Order();
    m_vocabulary = std::move(enumerate.vocabulary);

    // A single ordinary entry longer than one character makes this a word model. The special
    // tokens are skipped, since their spelling would otherwise turn every character model into a
    // word model.
    for (const std::string& word : m_vocabulary) {
        if (word != kUnknownToken && word != kBeginSentenceToken && word != kEndSentenceToken &&
            utf8Length(word) > 1) {
            m_characterBased = false;
            break;
        }
    }

    for (std::size_t i = 0; i < m_charList.size(); ++i) {
        if (m_charList[i] == " ") m_spaceLabel = static_cast<int>(i);
        // Shifted by one because OpenFST reserves label 0 for epsilon; getOrCreateChild searches
        // for label + 1 to match.
        m_charMap[m_charList[i]] = static_cast<int>(i) + 1;
    }

    const lm::base::Vocabulary& modelVocabulary = m_languageModel->BaseVocabulary();
    // Resolved once, so that scoring a character model needs no string lookups. Labels the model
    // does not know get index 0, its unknown word.
    for (const std::string& text : m_charList) m_labelIndex.push_back(modelVocabulary.Index(text));

    if (!m_characterBased) {
        fst::StdVectorFst words;
        for (const std::string& word : m_vocabulary) {
            // Words with a character outside the alphabet are left out and not counted. The space
            // at the end of each chain means that a word is complete only once its space has been
            // decoded.
            if (addDictionaryWord(word, m_charMap, true, m_spaceLabel + 1, words)) ++m_dictionarySize;
        }
        m_dictionary = buildDictionary(std::move(words));
    }
}

void checkFstResult(const fst::StdFst& result, const std::string& operation) {
    // Passing false reads the stored property bits without computing any, so the check costs
    // almost nothing.
    if (result.Properties(fst::kError, false) != 0) {
        throw COMMON::VmsModelLoadingException("The word dictionary of the language model failed in " + operation +
                                               ".");
    }
}

// The order of the steps matters: Determinize would treat an epsilon as an ordinary symbol, and
// Minimize needs a deterministic input. Determinizing merges shared beginnings, so "ab" and "ac"
// use one arc for "a" and a single match decides whether a label may follow. Minimizing then
// merges shared endings.
std::unique_ptr<Dictionary> buildDictionary(fst::StdVectorFst words) {
    checkFstResult(words, "the word chains");
    fst::RmEpsilon(&words, true, fst::TropicalWeight::Zero(), fst::kNoStateId, 1e-6);
    checkFstResult(words, "RmEpsilon");
    auto dictionary = std::make_unique<Dictionary>();
    const fst::DeterminizeOptions<fst::StdArc> options(1.0f / 1024.0f, fst::TropicalWeight::Zero(), fst::kNoStateId,
                                                       0);
    fst::Determinize(words, &dictionary->fst, options);
    checkFstResult(dictionary->fst, "Determinize");
    // No second FST is needed to receive output strings, because the dictionary is an acceptor.
    fst::Minimize(&dictionary->fst, static_cast<fst::StdMutableFst*>(nullptr), 1e-6, false);
    checkFstResult(dictionary->fst, "Minimize");
    return dictionary;
}

Scorer::~Scorer() = default;

// Returns the probability of the last word given those before it: score is overwritten on each
// pass, and the earlier words only build up the state. An empty list gives 0.
double Scorer::conditionalLogProb(const std::vector<std::string>& words) const {
    if (words.empty()) return 0.0;
    const lm::base::Vocabulary& vocabulary = m_languageModel->BaseVocabulary();
    // The null context assumes no sentence start, so callers put the begin tokens into the list
    // themselves.
    lm::ngram::State state = *static_cast<const lm::ngram::State*>(m_languageModel->NullContextMemory());
    lm::ngram::State next;
    float score = 0.0f;
    for (const std::string& word : words) {
        const lm::WordIndex index = vocabulary.Index(word);
        // Index 0 is KenLM's unknown word. One such word anywhere in the list, even as context,
        // makes the whole result kOovScore.
        if (index == 0) return kOovScore;
        score = m_languageModel->BaseScore(&state, index, &next);
        // BaseScore must not read and write the same state object, hence the two states and the
        // copy.
        state = next;
    }
    // KenLM reports base-10 logarithms; the division turns -1 into about -2.303, the natural
    // logarithm.
    return score / kLog10E;
}

// Slides a window of m_maxOrder words along the list and adds up the score of each window's last
// word. With order 3 and five words there are three windows. A list shorter than the order scores
// 0.
double Scorer::sequenceLogProb(const std::vector<std::string>& words) const {
    double total = 0.0;
    if (words.size() < m_maxOrder) return total;
    for (std::size_t i = 0; i + m_maxOrder <= words.size(); ++i) {
        total += conditionalLogProb(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(i),
                                                             words.begin() + static_cast<std::ptrdiff_t>(i + m_maxOrder)));
    }
    return total;
}

// The padding gives the first word a full window. With order 3, the words a and b become two begin
// tokens, a, b and the end token, which makes three windows ending in a, b and the end. An empty
// sentence gets one begin token more.
double Scorer::sentenceLogProb(const std::vector<std::string>& words) const {
    std::vector<std::string> padded;
    const std::size_t starts = words.empty() ? m_maxOrder : (m_maxOrder > 0 ? m_maxOrder - 1 : 0);
    padded.assign(starts, kBeginSentenceToken);
    padded.insert(padded.end(), words.begin(), words.end());
    padded.push_back(kEndSentenceToken);
    return sequenceLogProb(padded);
}

// Returns the last m_maxOrder units on the path, oldest first, padded at the front with begin
// tokens. With order 3 and the path "a cat" the walk finds "cat", then "a", reaches the root and
// adds one begin token; reversed, that is begin, "a", "cat".
std::vector<std::string> Scorer::lastNgram(const PrefixNode* node) const {
    std::vector<std::string> ngram;
    const PrefixNode* current = node;
    for (std::uint64_t order = 0; order < m_maxOrder && current != nullptr; ++order) {
        std::vector<int> labels;
        const PrefixNode* stop = nullptr;
        if (m_characterBased) {
            labels.push_back(current->label);
            stop = current->parent;
            current = stop;
        } else {
            stop = current;
            while (stop->label != m_spaceLabel && stop->label != stop->rootLabel) {
                labels.push_back(stop->label);
                stop = stop->parent;
            }
            std::reverse(labels.begin(), labels.end());
            // Continues above the space, so the next pass starts at the last letter of the word
            // before.
            current = stop->parent;
        }
        ngram.push_back(labelsToString(labels));
        if (stop == nullptr || stop->label == stop->rootLabel) {
            for (std::uint64_t i = order + 1; i < m_maxOrder; ++i) ngram.push_back(kBeginSentenceToken);
            break;
        }
    }
    std::reverse(ngram.begin(), ngram.end());
    return ngram;
}

double Scorer::lastNgramLogProb(const PrefixNode* node) const {
    if (!m_characterBased) return conditionalLogProb(lastNgram(node));
    // The same walk as lastNgram, on the model's word indices, newest first.
    std::array<lm::WordIndex, KENLM_MAX_ORDER> indices{};
    std::size_t count = 0;
    const lm::WordIndex begin = m_languageModel->BaseVocabulary().BeginSentence();
    const PrefixNode* current = node;
    for (std::uint64_t order = 0; order < m_maxOrder && current != nullptr; ++order) {
        // Stays inside the array because KenLM refuses to load a model whose order exceeds
        // KENLM_MAX_ORDER.
        indices[count++] = m_labelIndex[labelIndexOf(current->label)];
        current = current->parent;
        if (current == nullptr || current->label == current->rootLabel) {
            while (count < m_maxOrder) indices[count++] = begin;
            break;
        }
    }
    if (count == 0) return 0.0;
    lm::ngram::State state = *static_cast<const lm::ngram::State*>(m_languageModel->NullContextMemory());
    lm::ngram::State next;
    float score = 0.0f;
    // The indices were stored newest first, so counting down feeds the model the oldest first.
    // Testing before the decrement keeps the unsigned counter from wrapping at 0.
    for (std::size_t i = count; i-- > 0;) {
        if (indices[i] == 0) return kOovScore;
        score = m_languageModel->BaseScore(&state, indices[i], &next);
        state = next;
    }
    return score / kLog10E;
}

// Scores the end token after the last m_maxOrder - 1 units of the path. With order 3, begin, a, b
// turns into a, b, end.
double Scorer::sentenceEndLogProb(const PrefixNode* node) const {
    // The empty sentence as sentenceLogProb scores it, padding and all.
    if (node == nullptr || node->label == node->rootLabel || m_maxOrder == 0) return sentenceLogProb({});
    std::vector<std::string> ngram = lastNgram(node);
    // There is always an entry to remove: the node is neither null nor the root here and the order
    // is at least 1.
    ngram.erase(ngram.begin());
    ngram.push_back(kEndSentenceToken);
    return conditionalLogProb(ngram);
}

// The sign is tested before the cast, since a negative label would otherwise turn into a huge
// index.
std::size_t Scorer::labelIndexOf(int label) const {
    if (label < 0 || static_cast<std::size_t>(label) >= m_charList.size()) {
        throw COMMON::VmsInvalidRangeException("Scorer: label " + std::to_string(label) + " is outside the alphabet of " +
                                               std::to_string(m_charList.size()) + " labels.");
    }
    return static_cast<std::size_t>(label);
}

std::string Scorer::labelsToString(const std::vector<int>& labels) const {
    std::string text;
    for (const int label : labels) text += m_charList[labelIndexOf(label)];
    return text;
}

std::vector<std::string> Scorer::labelsToWords(const std::vector<int>& labels) const {
    // Without this, splitUtf8Chars would return one empty word for an empty path of a character
    // model.
    if (labels.empty()) return {};
    const std::string text = labelsToString(labels);
    return m_characterBased ? splitUtf8Chars(text) : splitByDelimiter(text, " ");
}

namespace {

using Digest = std::array<unsigned char, 32>;

// Each step runs only if the ones before it succeeded, so one check at the end covers them all.
// The context is released on the throwing path as well.
Digest digestOf(const char* blob, std::size_t size, const std::vector<std::string>& charList) {
    Digest digest{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int length = 0;
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
              (size == 0 || EVP_DigestUpdate(context.get(), blob, size) == 1);
    for (const std::string& entry : charList) {
        // The length first, so that ["ab", "c"] and ["a", "bc"] differ.
        const std::uint64_t entryLength = entry.size();
        // The length goes in as raw bytes in the machine's own order, which is enough for digests
        // compared only within this process.
        ok = ok && EVP_DigestUpdate(context.get(), &entryLength, sizeof(entryLength)) == 1 &&
             EVP_DigestUpdate(context.get(), entry.data(), entry.size()) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size();
    if (!ok) throw COMMON::VmsModelLoadingException("sharedScorer: Failed to compute the digest of the model.");
    return digest;
}

}  // namespace

// The map holds weak pointers, so a model is freed when its last user lets go. Alpha and beta are
// part of the key because a Scorer carries them: the same blob with other weights is loaded
// separately.
std::shared_ptr<const Scorer> sharedScorer(double alpha, double beta, const char* blob, std::size_t blobSize,
                                           const std::vector<std::string>& charList) {
    using Key = std::tuple<double, double, std::size_t, std::size_t, Digest>;
    static std::mutex mutex;
    static std::map<Key, std::weak_ptr<const Scorer>> scorers;
    // Hashing a large model takes time, so it is done before the lock is taken.
    const Key key{alpha, beta, blobSize, charList.size(), digestOf(blob, blobSize, charList)};
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto it = scorers.begin(); it != scorers.end();) {
        it = it->second.expired() ? scorers.erase(it) : std::next(it);
    }
    // For a new key this inserts an empty entry whose lock gives null. If the load below throws,
    // that entry counts as expired and the next call removes it.
    if (auto alive = scorers[key].lock()) return alive;
    // Loaded while the lock is held, so two callers with the same key cannot both build it;
    // callers with other keys wait as well.
    auto scorer = std::make_shared<const Scorer>(alpha, beta, blob, blobSize, charList);
    scorers[key] = scorer;
    return scorer;
}

KenlmModel::KenlmModel(const char* blob, std::size_t size) {
    try {
        m_model = loadBinaryModel(blob, size, lm::ngram::Config(), "KenlmModel::KenlmModel");
    } catch (const std::exception&) {
        // Whatever kind of standard exception the load raises, callers see this one type and text.
        throw std::runtime_error("KenlmModel::KenlmModel: Cannot read model from blob.");
    }
}

KenlmModel::~KenlmModel() = default;

// Adds up base-10 logarithms for each word and for the end of the sentence, starting from the
// begin-of-sentence state. Unlike Scorer, an unknown word is scored by the model itself and does
// not end the calculation. An empty sentence gets just the score of its end token.
float KenlmModel::scoreSentence(const std::string& sentence) const {
    const lm::base::Vocabulary& vocabulary = m_model->BaseVocabulary();
    lm::ngram::State state = *static_cast<const lm::ngram::State*>(m_model->BeginSentenceMemory());
    lm::ngram::State next;
    float total = 0.0f;
    for (const std::string& word : splitByDelimiter(sentence, " ")) {
        total += m_model->BaseScore(&state, vocabulary.Index(word), &next);
        state = next;
    }
    total += m_model->BaseScore(&state, vocabulary.EndSentence(), &next);
    return total;
}

KenlmLanguageModel::KenlmLanguageModel(const char* blob, std::size_t size) {
    // Checked before KenlmModel is built, so a missing blob is reported as an invalid parameter
    // and not as an unreadable model.
    if (blob == nullptr || size == 0) {
        throw COMMON::VmsInvalidParameterException("KenlmLanguageModel::KenlmLanguageModel: Invalid blob");
    }
    m_model = std::make_unique<KenlmModel>(blob, size);
}

float KenlmLanguageModel::scoreSentence(const std::string& sentence) const { return m_model->scoreSentence(sentence); }

}  // namespace NIVRA::CTC
