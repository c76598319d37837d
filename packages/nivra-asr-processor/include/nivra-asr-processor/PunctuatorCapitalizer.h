#pragma once
// Punctuation, capitalisation and neural inverse-normalisation tags of one stream's
// words while the stream runs. Each call re-labels the stream's tail window by window
// through the punctuation network and, with ITN, the tagger network; with the WFST
// option the spans the tagger is unsure of go to the finite-state normaliser.
//
// Threading: one object serves both streams of a processor, on the processor's thread,
// one call at a time: the networks' tensors are shared by all calls. Nothing locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/IAsrConfigReader.h"
#include "nivra-asr-processor/ItnTag.h"
#include "nivra-asr-processor/WfstSpan.h"
#include "nivra-asr-processor/WordTs.h"
#include "nivra-inference-engine/AlbertTokenizer.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

class WfstInverseNormalizer;

// A span the normaliser rewrote, in query positions [startIndex, endIndex).
struct NormalizedSpan {
    std::uint64_t startIndex = 0;
    std::uint64_t endIndex = 0;
    std::string text;
};

// The labels of a query, one entry per query word (the ITN lists only with ITN).
struct WordLabels {
    std::vector<NormalizedSpan> wfstSpans;
    std::vector<std::string> semioticLabels;
    std::vector<ItnTag> itnTags;
    std::vector<char> capitLabels;
    std::vector<char> punctLabels;
};

// The most probable sentence end of a window: '.' or '?' and its word.
struct SentenceEnd {
    char mark = 0;
    std::uint64_t index = 0;
};

// Per-word predictions of one window.
struct WindowPreds {
    std::vector<float> tagConfidences;
    std::vector<std::uint64_t> semioticPreds;
    std::vector<std::uint64_t> tagPreds;
    SentenceEnd sentenceEnd;
    std::vector<std::uint64_t> capitPreds;
    std::vector<std::uint64_t> punctPreds;
};

// A candidate span of one window, window positions [startIndex, endIndex).
struct TaggedSpan {
    std::uint64_t startIndex = 0;
    std::uint64_t endIndex = 0;
    bool operator==(const TaggedSpan&) const = default;
};

// The network input of a window: ids framed by 2 and 3, and the two read-out masks.
struct TokenizedWords {
    std::vector<std::int64_t> punctMask;
    std::vector<std::int64_t> firstPieceMask;
    std::vector<std::int64_t> ids;
};

using WordSpan = std::pair<std::uint64_t, std::uint64_t>;

WordLabels makePcLabels(std::vector<char> punctLabels, std::vector<char> capitLabels, std::vector<ItnTag> itnTags,
                        std::vector<std::string> semioticLabels, std::vector<NormalizedSpan> wfstSpans);
// Appends the softmax of [first, last) to out; the maximum is taken off first, so a
// large logit cannot overflow into a probability that is not a number.
void softmax(const float* first, const float* last, std::vector<float>& out);
// Sorts spans by start, then end, and joins each span that starts at or before the end
// of the one before it.
std::vector<WordSpan> mergeSpans(std::vector<WordSpan>& spans);
// The texts of the words with every byte of '#' and of the word-start mark removed.
std::vector<std::string> cleanWordTexts(std::vector<FrameWordTs>::const_iterator first,
                                        std::vector<FrameWordTs>::const_iterator last);
// A label-map entry: the type before the first '|' ("KEEP" or "DELETE"), the value after.
ItnTag parseItnTag(const std::string& entry);
TagType parseTagType(const std::string& text);
std::vector<ItnTag> toItnTags(const std::vector<std::uint64_t>& ids,
                              const std::unordered_map<std::uint64_t, ItnTag>& itnTagById);
std::vector<std::string> toSemioticLabels(const std::vector<std::uint64_t>& ids,
                                          const std::unordered_map<std::uint64_t, std::string>& semioticNameById);

class PunctuatorCapitalizer {
public:
    // The networks embed this many token positions, the two framing ids included: a
    // longer window has positions without an embedding and fails in the network, so
    // windows are cut to fit.
    static constexpr std::uint64_t kNetworkPositions = 512;
    // The bytes of a word that the tokenizer sees and the pieces it may take. The
    // tokenizer's work grows with the text (a 1 MB word took 1.1 GB), and two words of
    // the most pieces must fit one window; no word of speech comes near either bound.
    static constexpr std::size_t kMaxWordBytes = 128;
    static constexpr std::size_t kMaxWordPieces = 128;
    static_assert(2 * kMaxWordPieces + 2 <= kNetworkPositions, "a window must hold two words");

    // Loads the networks, the tokenizer and the label maps from the reader. params must
    // outlive the object: its pcCfg, itnCfg and wfstCfg are read on every call. Refuses
    // (VmsInvalidConfigurationException) labels without "." or "?", a window under two
    // words, and an ITN model whose classes lack one the span search relies on.
    PunctuatorCapitalizer(const IAsrConfigReader& reader, const AsrParams& params, bool enableItn,
                          bool enablePiiFiltering, bool enableRepetitionRemoval);
    ~PunctuatorCapitalizer();
    PunctuatorCapitalizer(const PunctuatorCapitalizer&) = delete;
    PunctuatorCapitalizer& operator=(const PunctuatorCapitalizer&) = delete;

    // Brings the stream's tags up to one per word, re-labelling the tail after the
    // second- (or third-) to-last sentence end, and appends the new normalised spans.
    void punctuateWordsForOneStream(AsrStreamState& state);
    // The n-th sentence end from the end of the tags, ends inside a span not counted.
    std::optional<std::uint64_t> findNthSentenceEnd(const std::vector<PcTag>& tags, const std::vector<WfstSpan>& spans,
                                                    std::uint64_t n) const;
    // The labels of every query word, window by window.
    WordLabels getLabels(const std::vector<std::string>& query, const std::vector<std::string>& hotwords);
    // The network input of the words, each word's pieces bounded as above.
    TokenizedWords tokenizeWords(const std::vector<std::string>& words) const;
    // One run of each network over the window. Outputs whose shape does not match the
    // window and the label maps are refused with VmsInvalidParameterException.
    WindowPreds getPreds(const std::vector<std::string>& words);
    // The spans of a window that go to the normaliser, in increasing order.
    std::vector<TaggedSpan> findWfstSpans(const std::vector<std::string>& words, const std::vector<ItnTag>& itnTags,
                                          const WindowPreds& preds, const std::vector<std::string>& hotwords) const;
    // Appends the written form of every span, offset into query positions. A span the
    // normaliser fails on, or writes as nothing, is logged and left out.
    void buildWfstSpans(const std::vector<std::string>& words, std::uint64_t offset,
                        const std::vector<TaggedSpan>& spans, const std::vector<std::uint64_t>& semioticPreds,
                        std::vector<NormalizedSpan>& out) const;

private:
    void initNetwork(const IAsrConfigReader::NetworkConfig& configuration);
    void initItnNetwork(const IAsrConfigReader::NetworkConfig& configuration);
    void initItn(const IAsrConfigReader& reader);
    // The pieces of one word, at least one and at most kMaxWordPieces, from at most its
    // first kMaxWordBytes bytes; hasSpace tells whether those bytes hold a space.
    std::vector<int> wordPieces(const std::string& word, bool& hasSpace) const;
    static void appendWord(TokenizedWords& tokens, const std::vector<int>& pieces, bool hasSpace);
    WindowPreds predict(const std::vector<std::string>& words, const TokenizedWords& tokens);
    std::uint64_t semioticId(const std::string& name) const;
    // The case character of a capitalisation label: 'L' for the configuration's lowerId,
    // else the label's first character.
    char caseChar(const std::string& label) const;

    std::shared_ptr<INFER::IExecutableNetwork> pcNetwork;
    const INFER::Tensor* inputIds = nullptr;
    const INFER::Tensor* attentionMask = nullptr;
    const INFER::Tensor* tokenTypeIds = nullptr;
    const INFER::Tensor* punctLogits = nullptr;
    const INFER::Tensor* capitLogits = nullptr;
    std::shared_ptr<std::unordered_set<std::string>> additionalWords;
    std::unique_ptr<INFER::AlbertTokenizer> tokenizer;
    const AsrParams& params;
    const PcCfg& pcCfg;
    std::uint64_t contextThreshold = 0;
    std::uint64_t dotId = 0;
    std::uint64_t questionId = 0;
    float questionThreshold = 0.0F;
    std::shared_ptr<INFER::IExecutableNetwork> itnNetwork;
    bool enableItn = false;
    bool useWfst = false;
    std::unordered_map<std::string, std::uint64_t> semioticIdByName;
    std::unordered_map<std::uint64_t, std::string> semioticNameById;
    std::unordered_map<std::uint64_t, ItnTag> itnTagById;
    std::unordered_set<std::uint64_t> firstWordClasses;
    // Lengths of the two lists, which the tagger's heads must match.
    std::uint64_t itnLabelCount = 0;
    std::uint64_t semioticClassCount = 0;
    const INFER::Tensor* itnInputIds = nullptr;
    const INFER::Tensor* itnAttentionMask = nullptr;
    const INFER::Tensor* itnTokenTypeIds = nullptr;
    const INFER::Tensor* tagLogits = nullptr;
    const INFER::Tensor* semioticLogits = nullptr;
    bool enablePiiFiltering = false;
    bool enableRepetitionRemoval = false;
    std::unique_ptr<WfstInverseNormalizer> normalizer;
};

}  // namespace NIVRA::ASR
