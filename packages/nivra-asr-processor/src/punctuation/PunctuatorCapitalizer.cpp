/*
 * Tags the words of a stream with punctuation, case and, when enabled, ITN labels, and stores
 * written forms for some spans. punctuateWordsForOneStream picks how far back to tag again,
 * getLabels cuts that query into windows, preferably at sentence ends, and predict runs the
 * networks and reduces their rows to one label per word. With the WFST on, findWfstSpans chooses
 * spans and buildWfstSpans passes them to the normalizer. Indexes change base on the way: window,
 * then query, then stream. The networks' tensors are shared by all calls, so one object must not
 * predict concurrently.
 */
#include "nivra-asr-processor/PunctuatorCapitalizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/EmbeddingRefinement.h"
#include "nivra-asr-processor/WfstInverseNormalizer.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/nivra_asrpunctuatorcapitalizer";
constexpr const char* kWhiteSpace = " \t\n\v\f\r";
// Every byte of '#' and of the word-start mark U+2581, each removed on its own.
constexpr const char* kPieceMarks = "#\xE2\x96\x81";
// The ITN lists of a window without ITN: one entry per token id, never read.
constexpr std::uint64_t kNoItnSemioticClass = 11;

// Matched exactly against the words, so an upper-case spelling, "zero" and ordinals do not count.
const std::unordered_set<std::string>& numberWords() {
    static const std::unordered_set<std::string> words{
        "one",     "two",     "three",    "four",    "five",     "six",      "seven",     "eight",
        "nine",    "ten",     "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",   "sixteen",
        "seventeen", "eighteen", "nineteen", "twenty", "thirty",  "forty",    "fifty",     "sixty",
        "seventy", "eighty",  "ninety",   "hundred", "thousand", "million",  "billion",   "trillion"};
    return words;
}

// Classes whose spans always go to the normaliser, whatever the tagger's confidence.
bool alwaysNormalised(const std::string& label) {
    return label == "ELECTRONIC" || label == "PHONE" || label == "BANKACCOUNT" || label == "CREDITCARD";
}

void info(const std::string& message) { COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, message); }
void error(const std::string& message) { COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error, message); }

bool isBlank(const std::string& cleaned) { return cleaned.find_first_not_of(kWhiteSpace) == std::string::npos; }

// One output per input in the same order, which lets callers use the result as a parallel list. A
// missing id means that the network's classes and the configured list disagree.
template <typename Value>
std::vector<Value> convertIds(const std::vector<std::uint64_t>& ids,
                              const std::unordered_map<std::uint64_t, Value>& map) {
    std::vector<Value> out;
    out.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const auto found = map.find(id);
        if (found == map.end())
            COMMON::handleAssert("The map should contain the id: " + std::to_string(id), kSourceFile, 649,
                                 "operator ()");
        out.push_back(found->second);
    }
    return out;
}

// First index of the largest value: a later equal value does not replace it.
std::uint64_t argMax(const float* row, std::uint64_t count) {
    return static_cast<std::uint64_t>(std::max_element(row, row + count) - row);
}

// The tensors expose untyped memory that is cast later, so a wrong element type would be read or
// written as garbage.
void checkElementType(const INFER::Tensor& tensor, INFER::InferElementType type, const char* function) {
    if (tensor.elementType != type) {
        COMMON::handleAssert(type == INFER::InferElementType::I64 ? "Should be TensorPrecision::Int64"
                                                                  : "Should be TensorPrecision::Float32",
                             kSourceFile, __LINE__, function);
    }
}

// An output must hold one row per token and one column per label of its map: anything
// else would be read past its end or mislabelled.
const float* checkedRows(const INFER::Tensor& output, std::uint64_t rows, std::uint64_t classes) {
    checkElementType(output, INFER::InferElementType::FP32, "getPreds");
    const auto& shape = output.shape;
    const bool fits = shape.size() == 3 && shape[0] == 1 && shape[1] == static_cast<std::int64_t>(rows) &&
                      shape[2] == static_cast<std::int64_t>(classes) && output.data != nullptr;
    if (!fits) {
        std::string got;
        for (const std::int64_t extent : shape)
            got += (got.empty() ? "" : ", ") + std::to_string(extent);
        throw COMMON::VmsInvalidParameterException("PunctuatorCapitalizer::getPreds: \"" + output.name +
                                                   "\" has the shape {" + got + "}, not {1, " +
                                                   std::to_string(rows) + ", " + std::to_string(classes) + "}");
    }
    return static_cast<const float*>(output.data);
}

// Both networks take the same three inputs; each has two outputs of its own.
void bindTensors(INFER::IExecutableNetwork& network, std::array<const INFER::Tensor**, 3> inputs,
                 std::array<const INFER::Tensor**, 2> outputs, std::array<const char*, 2> outputNames,
                 const char* function) {
    // The pointers found here are kept for every later run; names are looked up once, and the
    // types are checked before anything is written through a cast.
    const std::array<const char*, 3> inputNames{"input_ids", "attention_mask", "token_type_ids"};
    for (std::size_t i = 0; i < inputs.size(); ++i)
        *inputs[i] = INFER::findTensorByName(inputNames[i], network.getInputTensors());
    for (std::size_t i = 0; i < outputs.size(); ++i)
        *outputs[i] = INFER::findTensorByName(outputNames[i], network.getOutputTensors());
    for (const INFER::Tensor** input : inputs)
        checkElementType(**input, INFER::InferElementType::I64, function);
    for (const INFER::Tensor** output : outputs)
        checkElementType(**output, INFER::InferElementType::FP32, function);
}

void runNetwork(INFER::IExecutableNetwork& network, const INFER::Tensor& ids, const INFER::Tensor& mask,
                const INFER::Tensor& types, const TokenizedWords& tokens) {
    // The vectors in tokens must have the same length, since mask and types are reshaped to the
    // length of firstPieceMask but filled by the element count of ids. Reshaping comes first, so
    // that the tensors have n elements when they are written.
    const auto n = static_cast<std::int64_t>(tokens.ids.size());
    network.reshapeTensor(ids, {1, n});
    network.reshapeTensor(mask, {1, static_cast<std::int64_t>(tokens.firstPieceMask.size())});
    network.reshapeTensor(types, {1, static_cast<std::int64_t>(tokens.firstPieceMask.size())});
    std::fill_n(static_cast<std::int64_t*>(mask.data), INFER::getTensorElementCount(ids), 1);
    std::fill_n(static_cast<std::int64_t*>(types.data), INFER::getTensorElementCount(ids), 0);
    // Bytes are copied as they are, so the ids must be stored as 64-bit integers.
    std::memcpy(ids.data, tokens.ids.data(), tokens.ids.size() * sizeof(std::int64_t));
    network.infer();
}

}  // namespace

// The arguments run in the opposite order to the members of WordLabels. Punctuation and case are
// both vectors of char, so swapping them would still compile.
WordLabels makePcLabels(std::vector<char> punctLabels, std::vector<char> capitLabels, std::vector<ItnTag> itnTags,
                        std::vector<std::string> semioticLabels, std::vector<NormalizedSpan> wfstSpans) {
    return WordLabels{std::move(wfstSpans), std::move(semioticLabels), std::move(itnTags), std::move(capitLabels),
                      std::move(punctLabels)};
}

// Appends the row to out instead of replacing it, so a caller that reuses a buffer must clear it,
// as predict does for the tag confidences.
void softmax(const float* first, const float* last, std::vector<float>& out) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(last - first));
    softmaxRow(first, last, out.data() + start);
}

// Sorts its argument in place, then joins spans that overlap or touch. Ends are exclusive: {1,3}
// and {3,5} become {1,5}, while {0,2} and {3,4} stay apart.
std::vector<WordSpan> mergeSpans(std::vector<WordSpan>& spans) {
    std::sort(spans.begin(), spans.end());
    std::vector<WordSpan> merged;
    for (const WordSpan& span : spans) {
        if (merged.empty() || merged.back().second < span.first)
            merged.push_back(span);
        else
            merged.back().second = std::max(merged.back().second, span.second);
    }
    return merged;
}

// Keeps one entry per word even when cleaning leaves nothing, so an index into the result is also
// an index into the words.
std::vector<std::string> cleanWordTexts(std::vector<FrameWordTs>::const_iterator first,
                                        std::vector<FrameWordTs>::const_iterator last) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (auto word = first; word != last; ++word) {
        std::string text = word->text;
        removeChars(text, kPieceMarks);
        texts.push_back(std::move(text));
    }
    return texts;
}

TagType parseTagType(const std::string& text) {
    if (text == "KEEP")
        return TagType::KEEP;
    if (text == "DELETE")
        return TagType::DELETE;
    throw COMMON::VmsInvalidConfigurationException("TagType should be KEEP or DELETE, not " + text);
}

// Splits at the first bar: "DELETE|5" gives type DELETE with value "5", and "KEEP|a|b" gives value
// "a|b". Without a bar the entry is a type alone and the value stays empty.
ItnTag parseItnTag(const std::string& entry) {
    const std::size_t bar = entry.find('|');
    if (bar == std::string::npos)
        return ItnTag{"", parseTagType(entry)};
    return ItnTag{entry.substr(bar + 1), parseTagType(entry.substr(0, bar))};
}

std::vector<ItnTag> toItnTags(const std::vector<std::uint64_t>& ids,
                              const std::unordered_map<std::uint64_t, ItnTag>& itnTagById) {
    return convertIds(ids, itnTagById);
}

std::vector<std::string> toSemioticLabels(const std::vector<std::uint64_t>& ids,
                                          const std::unordered_map<std::uint64_t, std::string>& semioticNameById) {
    return convertIds(ids, semioticNameById);
}

PunctuatorCapitalizer::PunctuatorCapitalizer(const IAsrConfigReader& reader, const AsrParams& params, bool enableItn,
                                             bool enablePiiFiltering, bool enableRepetitionRemoval)
    : params(params),
      pcCfg(params.pc),
      enableItn(enableItn),
      useWfst(enableItn && params.wfst.enableWfst),
      enablePiiFiltering(enablePiiFiltering),
      enableRepetitionRemoval(enableRepetitionRemoval) {
    // A window of one word has no place for a boundary before its last word.
    if (pcCfg.windowSize < 2)
        throw COMMON::VmsInvalidConfigurationException("PunctuatorCapitalizer: pcCfg.windowSize is " +
                                                       std::to_string(pcCfg.windowSize) + ", allowed at least 2.");
    // Later code takes the first character of a label without a test, so an empty one must not get
    // past construction.
    for (const auto* labels : {&pcCfg.punctIdsToLabels, &pcCfg.capitIdsToLabels})
        for (const std::string& label : *labels)
            if (label.empty())
                throw COMMON::VmsInvalidConfigurationException("PunctuatorCapitalizer: a pcCfg label is empty.");
    // A mark that is not in the list gets the list's size as its id, which the check below turns
    // into an error.
    const auto indexOf = [this](const char* mark) {
        const auto& labels = pcCfg.punctIdsToLabels;
        return static_cast<std::uint64_t>(std::find(labels.begin(), labels.end(), mark) - labels.begin());
    };
    dotId = indexOf(".");
    questionId = indexOf("?");
    // Every window reads the probabilities of both marks.
    if (dotId == pcCfg.punctIdsToLabels.size() || questionId == pcCfg.punctIdsToLabels.size())
        throw COMMON::VmsInvalidConfigurationException(
            "PunctuatorCapitalizer: pcCfg.punctIdsToLabels must hold \".\" and \"?\".");

    additionalWords = reader.getPcAdditionalWords();
    initNetwork(reader.getPcInferConfig());
    if (enableItn)
        initItn(reader);
    tokenizer = std::make_unique<INFER::AlbertTokenizer>(*reader.getPcTokenizer());
    contextThreshold = pcCfg.contextThreshold;
    questionThreshold = pcCfg.questionThreshold;
}

PunctuatorCapitalizer::~PunctuatorCapitalizer() = default;

void PunctuatorCapitalizer::initNetwork(const IAsrConfigReader::NetworkConfig& configuration) {
    pcNetwork = INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
    if (!pcNetwork)
        throw COMMON::VmsException("Punctuation and Capitalization network is nullptr.");
    bindTensors(*pcNetwork, {&inputIds, &attentionMask, &tokenTypeIds}, {&punctLogits, &capitLogits},
                {"punct_logits", "capit_logits"}, "initNetwork");
}

void PunctuatorCapitalizer::initItnNetwork(const IAsrConfigReader::NetworkConfig& configuration) {
    itnNetwork = INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
    if (!itnNetwork)
        throw COMMON::VmsInvalidParameterException("Inverse text normalization network is nullptr.");
    bindTensors(*itnNetwork, {&itnInputIds, &itnAttentionMask, &itnTokenTypeIds}, {&tagLogits, &semioticLogits},
                {"tag_logits", "semiotic_logits"}, "initItnNetwork");
}

void PunctuatorCapitalizer::initItn(const IAsrConfigReader& reader) {
    initItnNetwork(reader.getItnInferConfig());
    if (useWfst) {
        normalizer = std::make_unique<WfstInverseNormalizer>(reader.getWfstTagger(), reader.getWfstVerbalizer(),
                                                             enablePiiFiltering, enableRepetitionRemoval);
    }
    // A class's position in the list is its id and its column in semiotic_logits. Names must be
    // unique: a repeated one keeps its last position, and the earlier id would then have no name
    // to convert to.
    const auto classes = reader.getItnSemioticClasses();
    for (std::uint64_t i = 0; i < classes->size(); ++i)
        semioticIdByName[(*classes)[i]] = i;
    for (const auto& [name, id] : semioticIdByName)
        semioticNameById.emplace(id, name);
    semioticClassCount = classes->size();
    const auto labels = reader.getItnLabelMap();
    for (std::uint64_t i = 0; i < labels->size(); ++i)
        itnTagById[i] = parseItnTag((*labels)[i]);
    itnLabelCount = labels->size();

    // The span search and the text stages name these classes; a model without one of
    // them would give its role to whatever class happens to be first.
    std::vector<const char*> required{"PLAIN"};
    if (useWfst)
        required.insert(required.end(), {"LETTERS", "FRACTION", "ADDRESS"});
    for (const char* name : required)
        if (semioticIdByName.count(name) == 0)
            throw COMMON::VmsInvalidConfigurationException(
                std::string("PunctuatorCapitalizer: itnSemioticClasses lacks the class \"") + name + "\".");
    // A span starting with one of these classes goes to the normalizer only when its majority
    // class is always normalised; see findWfstSpans.
    if (useWfst)
        for (const char* name : {"LETTERS", "FRACTION", "ADDRESS"})
            firstWordClasses.insert(semioticIdByName.at(name));
}

char PunctuatorCapitalizer::caseChar(const std::string& label) const {
    // The network's lower-case class may be named otherwise ("O"), but the text stages
    // know lower case only as 'L': any other case is taken for a name, and masked.
    return label == pcCfg.lowerId ? 'L' : label.front();
}

std::uint64_t PunctuatorCapitalizer::semioticId(const std::string& name) const { return semioticIdByName.at(name); }

std::vector<int> PunctuatorCapitalizer::wordPieces(const std::string& word, bool& hasSpace) const {
    // With a limit of 4 and three ASCII letters followed by a three-byte character, the cut at 4
    // falls on a continuation byte and steps back to 3, so the whole character is dropped.
    std::size_t size = std::min(word.size(), kMaxWordBytes);
    // Cut between two characters, never inside one.
    while (size < word.size() && size > 0 && (static_cast<unsigned char>(word[size]) & 0xC0) == 0x80)
        --size;
    const std::string seen = word.substr(0, size);
    hasSpace = seen.find(' ') != std::string::npos;
    std::vector<int> pieces = tokenizer->encode(seen);
    // A word must take at least one id, or the masks would fall out of step.
    if (pieces.empty())
        pieces.push_back(tokenizer->unknownId());
    // getLabels relies on this cap: two words of kMaxWordPieces each, with the opening and closing
    // ids, must fit into kNetworkPositions.
    if (pieces.size() > kMaxWordPieces)
        pieces.resize(kMaxWordPieces);
    return pieces;
}

// Each word sets exactly one 1 in each mask, which is how predict gets one label per word. For
// three pieces the first-piece mask is 1,0,0; the punctuation mask is the same, or 0,0,1 when the
// word holds a space. The pieces must not be empty.
void PunctuatorCapitalizer::appendWord(TokenizedWords& tokens, const std::vector<int>& pieces, bool hasSpace) {
    tokens.ids.insert(tokens.ids.end(), pieces.begin(), pieces.end());
    // A word with a space is punctuated after its last piece, which may be its first.
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        tokens.firstPieceMask.push_back(p == 0 ? 1 : 0);
        tokens.punctMask.push_back((hasSpace ? p + 1 == pieces.size() : p == 0) ? 1 : 0);
    }
}

namespace {

TokenizedWords openWindow() { return TokenizedWords{{0}, {0}, {2}}; }

// The closing id gets a row in the network's output, but its zeros in both masks keep that row out
// of the word labels. It is appended once, after the last word.
void closeWindow(TokenizedWords& tokens) {
    tokens.ids.push_back(3);
    tokens.firstPieceMask.push_back(0);
    tokens.punctMask.push_back(0);
}

}  // namespace

// Applies no limit on positions, unlike getLabels, which builds its windows word by word; the
// caller has to keep the list short enough for the networks.
TokenizedWords PunctuatorCapitalizer::tokenizeWords(const std::vector<std::string>& words) const {
    TokenizedWords out = openWindow();
    for (const std::string& word : words) {
        bool hasSpace = false;
        const std::vector<int> pieces = wordPieces(word, hasSpace);
        appendWord(out, pieces, hasSpace);
    }
    closeWindow(out);
    return out;
}

WindowPreds PunctuatorCapitalizer::getPreds(const std::vector<std::string>& words) {
    return predict(words, tokenizeWords(words));
}

WindowPreds PunctuatorCapitalizer::predict(const std::vector<std::string>& words, const TokenizedWords& tokens) {
    const std::uint64_t n = tokens.ids.size();
    WindowPreds preds;

    // Both networks get the same token ids, so row t means the same piece in all four outputs and
    // the masks apply to each.
    runNetwork(*pcNetwork, *inputIds, *attentionMask, *tokenTypeIds, tokens);
    const float* punct = checkedRows(*punctLogits, n, pcCfg.punctIdsToLabels.size());
    const float* capit = checkedRows(*capitLogits, n, pcCfg.capitIdsToLabels.size());

    if (enableItn) {
        runNetwork(*itnNetwork, *itnInputIds, *itnAttentionMask, *itnTokenTypeIds, tokens);
        const float* tag = checkedRows(*tagLogits, n, itnLabelCount);
        const float* semiotic = checkedRows(*semioticLogits, n, semioticClassCount);
        std::vector<float> probabilities;
        for (std::uint64_t t = 0; t < n; ++t) {
            if (tokens.firstPieceMask[t] == 0)
                continue;
            probabilities.clear();
            softmax(tag + t * itnLabelCount, tag + (t + 1) * itnLabelCount, probabilities);
            preds.tagConfidences.push_back(*std::max_element(probabilities.begin(), probabilities.end()));
            preds.tagPreds.push_back(argMax(tag + t * itnLabelCount, itnLabelCount));
            preds.semioticPreds.push_back(argMax(semiotic + t * semioticClassCount, semioticClassCount));
        }
    } else {
        preds.tagPreds.assign(n, 0);
        preds.tagConfidences.assign(n, 1.0F);
        preds.semioticPreds.assign(n, kNoItnSemioticClass);
    }

    const std::uint64_t punctClasses = pcCfg.punctIdsToLabels.size();
    const std::uint64_t capitClasses = pcCfg.capitIdsToLabels.size();
    std::vector<std::vector<float>> rows;
    for (std::uint64_t t = 0; t < n; ++t) {
        if (tokens.firstPieceMask[t] == 1)
            preds.capitPreds.push_back(argMax(capit + t * capitClasses, capitClasses));
        if (tokens.punctMask[t] == 1) {
            rows.emplace_back();
            softmax(punct + t * punctClasses, punct + (t + 1) * punctClasses, rows.back());
            preds.punctPreds.push_back(argMax(punct + t * punctClasses, punctClasses));
        }
    }
    // A threshold of 0 turns this off. Otherwise a question mark wins as soon as it passes the
    // threshold, even against a likelier mark: at 0.3, a row with "." at 0.6 and "?" at 0.35
    // becomes a question.
    if (questionThreshold != 0.0F)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][questionId] > questionThreshold)
                preds.punctPreds[i] = questionId;
    // Listed words get case label 1 unless the word before them ends in one of the two marks. The
    // loop starts at 1 because the first word of the window has no predecessor here.
    for (std::size_t i = 1; i < words.size() && i < preds.capitPreds.size(); ++i) {
        const std::uint64_t before = preds.punctPreds[i - 1];
        if (before != dotId && before != questionId && additionalWords->count(words[i]) != 0)
            preds.capitPreds[i] = 1;
    }
    // Finds the likeliest place for a forced break, used by getLabels when no sentence end is
    // found. The last word is left out when there are others, so such a break leaves at least one
    // word for the next window.
    const std::size_t candidates = rows.size() > 1 ? rows.size() - 1 : rows.size();
    float best = -1.0F;
    // The strict comparison lets the earliest word win a tie, and the full stop win over the
    // question mark on the same word.
    for (std::size_t i = 0; i < candidates; ++i) {
        if (rows[i][dotId] > best) {
            best = rows[i][dotId];
            preds.sentenceEnd = {'.', i};
        }
        if (rows[i][questionId] > best) {
            best = rows[i][questionId];
            preds.sentenceEnd = {'?', i};
        }
    }
    if (preds.punctPreds.size() != words.size() || preds.capitPreds.size() != words.size())
        COMMON::handleAssert("punctPreds, capitPreds and the query should have the same size", kSourceFile, __LINE__,
                             "getPreds");
    return preds;
}

// Returns disjoint, ascending spans in window indexes, with exclusive ends. Candidates are runs of
// one class other than PLAIN and runs of DELETE tags; they are merged, widened by number words,
// cut at some hotwords and then filtered by confidence.
std::vector<TaggedSpan> PunctuatorCapitalizer::findWfstSpans(const std::vector<std::string>& words,
                                                             const std::vector<ItnTag>& itnTags,
                                                             const WindowPreds& preds,
                                                             const std::vector<std::string>& hotwords) const {
    const std::uint64_t n = words.size();
    const auto& s = preds.semioticPreds;
    const std::uint64_t plain = semioticId("PLAIN");
    std::vector<WordSpan> candidates;
    for (std::uint64_t i = 0; i < n;) {
        std::uint64_t j = i + 1;
        while (j < n && s[j] == s[i])
            ++j;
        if (s[i] != plain)
            candidates.emplace_back(i, j);
        i = j;
    }
    for (std::uint64_t i = 0; i < n;) {
        std::uint64_t j = i + 1;
        while (j < n && itnTags[j].type == itnTags[i].type)
            ++j;
        if (itnTags[i].type == TagType::DELETE)
            candidates.emplace_back(i, j);
        i = j;
    }
    // Number words alone do not open a span: without a tagged candidate in the window the search
    // ends here.
    if (candidates.empty())
        return {};
    std::vector<WordSpan> merged = mergeSpans(candidates);
    const auto& numbers = numberWords();
    // "two hundred and five" is one run, since "and" continues a run but cannot start one. Once
    // the window has a candidate, each such run becomes a span or widens the one it touches.
    for (std::uint64_t i = 0; i < n;) {
        if (numbers.count(words[i]) == 0) {
            ++i;
            continue;
        }
        std::uint64_t j = i + 1;
        while (j < n && (numbers.count(words[j]) != 0 || words[j] == "and"))
            ++j;
        merged.emplace_back(i, j);
        i = j;
    }
    merged = mergeSpans(merged);

    std::vector<TaggedSpan> result;
    for (const auto& [start, end] : merged) {
        for (std::uint64_t a = start; a < end;) {
            // A word whose hotword fails isAlphabetWord is left out and splits the span around it:
            // {2,7} with such a word at 4 gives {2,4} and {5,7}.
            const auto usable = [&](std::uint64_t i) { return hotwords[i].empty() || isAlphabetWord(hotwords[i]); };
            if (!usable(a)) {
                ++a;
                continue;
            }
            std::uint64_t e = a + 1;
            while (e < end && usable(e))
                ++e;
            const std::string majority = toSemioticLabels({findMostCommon(s, a, e)}, semioticNameById).front();
            const bool always = alwaysNormalised(majority);
            bool keep = always;
            // A span is kept when at least one word's tag confidence is at or below the threshold.
            // At 0.9, confidences 0.95 and 0.8 keep the span, while 0.95 and 0.97 leave it to the
            // neural tags. If the first word's class is in firstWordClasses, the confidence is not
            // consulted and only an always-normalised majority keeps the span.
            if (firstWordClasses.count(s[a]) == 0) {
                const float least = *std::min_element(preds.tagConfidences.begin() + static_cast<std::ptrdiff_t>(a),
                                                      preds.tagConfidences.begin() + static_cast<std::ptrdiff_t>(e));
                keep = params.itn.wfstThreshold >= least || always;
            }
            if (keep)
                result.push_back({a, e});
            a = e;
        }
    }
    return result;
}

// Spans come in window indexes; offset, the position of the window's first word in the query, is
// added to what is stored. A span that fails or comes back blank adds nothing to out, so fewer
// entries than spans may be added.
void PunctuatorCapitalizer::buildWfstSpans(const std::vector<std::string>& words, std::uint64_t offset,
                                           const std::vector<TaggedSpan>& spans,
                                           const std::vector<std::uint64_t>& semioticPreds,
                                           std::vector<NormalizedSpan>& out) const {
    for (const TaggedSpan& span : spans) {
        std::vector<std::string> parts(words.begin() + static_cast<std::ptrdiff_t>(span.startIndex),
                                       words.begin() + static_cast<std::ptrdiff_t>(span.endIndex));
        const std::string label =
            toSemioticLabels({findMostCommon(semioticPreds, span.startIndex, span.endIndex)}, semioticNameById)
                .front();
        const std::string where = "words " + std::to_string(offset + span.startIndex) + " to " +
                                  std::to_string(offset + span.endIndex) + " (" + label + ")";
        // One span the grammars cannot write must not stop punctuation for the rest of
        // the stream: its words keep their neural tags.
        std::string written;
        try {
            written = normalizer->inverseNormalize(join(parts, " "), label);
        } catch (const std::exception& e) {
            error("PunctuatorCapitalizer::buildWfstSpans: " + where + " not normalised: " + e.what());
            continue;
        } catch (const COMMON::VmsAssertException& e) {
            error("PunctuatorCapitalizer::buildWfstSpans: " + where + " not normalised: " + e.what());
            continue;
        }
        if (isBlank(written)) {
            info("PunctuatorCapitalizer::buildWfstSpans: " + where + " written as nothing, kept as tagged");
            continue;
        }
        out.push_back({offset + span.startIndex, offset + span.endIndex, std::move(written)});
    }
}

// hotwords runs parallel to query, with an empty string where a word has none. Words are committed
// window by window, so the punctuation and case lists grow in query order and end with exactly one
// entry per query word; an empty query gives empty lists.
WordLabels PunctuatorCapitalizer::getLabels(const std::vector<std::string>& query,
                                            const std::vector<std::string>& hotwords) {
    WordLabels result;
    const std::uint64_t n = query.size();
    const std::uint64_t windowSize = pcCfg.windowSize;
    std::uint64_t c = 0;
    std::uint64_t length = windowSize;
    while (c < n) {
        const std::uint64_t limit = std::min(c + length, n);
        std::vector<std::string> window;
        TokenizedWords tokens = openWindow();
        for (std::uint64_t i = c; i < limit; ++i) {
            // A custom-vocabulary spelling of plain letters is what the networks should see.
            const std::string& word = !hotwords[i].empty() && isAlphabetWord(hotwords[i]) ? hotwords[i] : query[i];
            bool hasSpace = false;
            const std::vector<int> pieces = wordPieces(word, hasSpace);
            // The window ends where the networks' positions do; two words always fit.
            if (tokens.ids.size() + pieces.size() + 1 > kNetworkPositions)
                break;
            appendWord(tokens, pieces, hasSpace);
            window.push_back(word);
        }
        closeWindow(tokens);
        const std::uint64_t end = c + window.size();
        // A window cut to the positions cannot grow by being extended.
        const bool cut = end < limit;
        std::vector<std::string> hot(hotwords.begin() + static_cast<std::ptrdiff_t>(c),
                                     hotwords.begin() + static_cast<std::ptrdiff_t>(end));
        const WindowPreds preds = predict(window, tokens);
        std::vector<char> punct;
        std::vector<char> capit;
        for (const std::uint64_t p : preds.punctPreds)
            punct.push_back(pcCfg.punctIdsToLabels[p][0]);
        for (const std::uint64_t p : preds.capitPreds)
            capit.push_back(caseChar(pcCfg.capitIdsToLabels[p]));
        std::vector<ItnTag> tags;
        std::vector<std::string> classes;
        if (enableItn) {
            tags = toItnTags(preds.tagPreds, itnTagById);
            classes = toSemioticLabels(preds.semioticPreds, semioticNameById);
        }
        // Copies the first count labels of the window. Predictions after them are thrown away,
        // because those words are predicted again at the start of the next window, with more text
        // after them.
        const auto commit = [&](std::uint64_t count) {
            result.punctLabels.insert(result.punctLabels.end(), punct.begin(), punct.begin() + count);
            result.capitLabels.insert(result.capitLabels.end(), capit.begin(), capit.begin() + count);
            if (enableItn) {
                result.itnTags.insert(result.itnTags.end(), tags.begin(), tags.begin() + count);
                result.semioticLabels.insert(result.semioticLabels.end(), classes.begin(), classes.begin() + count);
            }
        };
        if (end == n) {
            commit(punct.size());
            if (useWfst)
                buildWfstSpans(window, c, findWfstSpans(window, tags, preds, hot), preds.semioticPreds,
                               result.wfstSpans);
            return result;
        }
        std::vector<TaggedSpan> spans;
        if (useWfst)
            spans = findWfstSpans(window, tags, preds, hot);
        if (punct.size() < 2)
            COMMON::handleAssert("currentPunctLabels should contain more than one elements", kSourceFile, __LINE__,
                                 "getLabels");
        std::optional<std::uint64_t> boundary;
        // Goes backwards to find the latest sentence end, which commits as many words as possible.
        // The last word is skipped: with 5 words, w takes 3, 2, 1, 0. An end inside a span is
        // passed over, because breaking there would cut the span in two.
        for (std::uint64_t w = punct.size() - 1; w-- > 0;) {
            const bool ends = pcCfg.eosTokens.find(punct[w]) != std::string::npos;
            const bool inSpan = std::any_of(spans.begin(), spans.end(), [w](const TaggedSpan& span) {
                return span.startIndex <= w && w < span.endIndex;
            });
            if (ends && !inSpan) {
                boundary = w;
                break;
            }
        }
        std::uint64_t g = 0;
        if (boundary) {
            g = *boundary;
        } else if (length == windowSize && !cut) {
            // On the first failure the same words are read again in a window half as long again,
            // for example 150 words after 100, so that a later sentence end can come into view. A
            // second failure, or a window cut by the positions, takes the forced break below.
            length = windowSize + windowSize / 2;
            continue;
        } else {
            g = preds.sentenceEnd.index;
            // The forced break writes its mark over the predicted label, so the committed part
            // ends with a full stop or a question mark.
            punct[g] = preds.sentenceEnd.mark;
        }
        length = windowSize;
        if (punct.size() < g + 1)
            COMMON::handleAssert("currentPunctLabels should contain more than " + std::to_string(g) + " elements",
                                 kSourceFile, __LINE__, "getLabels");
        commit(g + 1);
        if (useWfst) {
            std::vector<TaggedSpan> started;
            // Spans that begin at or after the break are left out; words past it are tagged again
            // in the next window. After a forced break a kept span may reach beyond g, for example
            // {9,13} with g at 10, and punctuateWordsForOneStream then drops a later span that
            // overlaps it.
            std::copy_if(spans.begin(), spans.end(), std::back_inserter(started),
                         [g](const TaggedSpan& span) { return span.startIndex < g; });
            buildWfstSpans(window, c, started, preds.semioticPreds, result.wfstSpans);
        }
        c += g + 1;
    }
    return result;
}

// Counts sentence ends from the last tag backwards and skips those inside a rewritten span. With
// ends at 3, 9 and 14 and a span {8,11}, the second one is at 3, not 9. Fewer than n ends give
// nullopt.
std::optional<std::uint64_t> PunctuatorCapitalizer::findNthSentenceEnd(const std::vector<PcTag>& tags,
                                                                      const std::vector<WfstSpan>& spans,
                                                                      std::uint64_t n) const {
    const auto insideSpan = [&spans](std::uint64_t i) {
        // Needs spans in ascending order without overlap, as punctuateWordsForOneStream stores
        // them: walking back, the first span that ends at or before i proves that the earlier ones
        // do too.
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            if (i >= span->endIndex)
                return false;
            if (i >= span->startIndex)
                return true;
        }
        return false;
    };
    std::uint64_t count = 0;
    for (std::uint64_t i = tags.size(); i-- > 0;) {
        if (pcCfg.eosTokens.find(tags[i].punctuation) == std::string::npos || insideSpan(i))
            continue;
        if (++count == n)
            return i;
    }
    return std::nullopt;
}

void PunctuatorCapitalizer::punctuateWordsForOneStream(AsrStreamState& state) {
    const std::vector<FrameWordTs>& words = state.tokens;
    std::vector<PcTag>& pcTags = state.pcTags;
    // pcTags must not be longer than state.tokens, since this is an unsigned difference. On return
    // pcTags has one entry per word again.
    const std::uint64_t newCount = words.size() - pcTags.size();
    const std::vector<std::string> cleaned = cleanWordTexts(words.begin(), words.end());
    std::uint64_t blankTail = 0;
    while (blankTail < cleaned.size() && isBlank(cleaned[cleaned.size() - 1 - blankTail]))
        ++blankTail;
    // A piece joined to the last tagged word, or a word in place of its lone mark,
    // changes the word without adding one.
    const bool lastChanged = !pcTags.empty() && cleaned[pcTags.size() - 1] != state.pcLastWord;
    // Nothing to predict: the new words are exactly the blank tail, and the last tagged word is
    // unchanged. An empty stream also leaves here, so cleaned has at least one entry further down.
    if (newCount == blankTail && !lastChanged) {
        if (!cleaned.empty())
            state.pcLastWord = cleaned.back();
        pcTags.insert(pcTags.end(), newCount, PcTag{'O', 'L'});
        if (enableItn)
            state.wordItnTags.insert(state.wordItnTags.end(), newCount, WordItnTag{});
        return;
    }

    // Tagging restarts after the second to last sentence end, so text already tagged is predicted
    // again together with the new words. If no more than contextThreshold tagged words lie behind
    // that point, it goes back one sentence more: with 40 tagged words, ends at 39, 30 and 12 and
    // a threshold of 10, start index 31 gives way to 13.
    const std::optional<std::uint64_t> second = findNthSentenceEnd(pcTags, state.wfstSpans, 2);
    std::uint64_t startIndex = second ? *second + 1 : 0;
    if (second && pcTags.size() <= startIndex + contextThreshold) {
        const std::optional<std::uint64_t> third = findNthSentenceEnd(pcTags, state.wfstSpans, 3);
        startIndex = third ? *third + 1 : 0;
    }

    std::vector<std::string> query;
    std::vector<std::string> hotwords;
    std::vector<std::uint64_t> hasNonSpaceIndices;
    // Blank words are not shown to the networks. hasNonSpaceIndices records each query word's
    // distance from startIndex, so that the labels can be put back in the right places.
    for (std::uint64_t i = startIndex; i < words.size(); ++i) {
        if (isBlank(cleaned[i]))
            continue;
        query.push_back(cleaned[i]);
        hotwords.push_back(words[i].hotword);
        hasNonSpaceIndices.push_back(i - startIndex);
    }
    const WordLabels labels = getLabels(query, hotwords);
    if (labels.punctLabels.size() != labels.capitLabels.size())
        COMMON::handleAssert("punctLabels and capitLabels should have the same size", kSourceFile, __LINE__,
                             "punctuateWordsForOneStream");
    if (hasNonSpaceIndices.size() != labels.punctLabels.size())
        COMMON::handleAssert("hasNonSpaceIndices and punctLabels should have the same size", kSourceFile, __LINE__,
                             "punctuateWordsForOneStream");

    const std::uint64_t windowWords = words.size() - startIndex;
    std::vector<PcTag> predPairs(windowWords, PcTag{'O', 'O'});
    for (std::size_t i = 0; i < hasNonSpaceIndices.size(); ++i)
        predPairs[hasNonSpaceIndices[i]] = PcTag{labels.punctLabels[i], labels.capitLabels[i]};
    // pcTags is grown to the number of words first; the copy then replaces both the new entries
    // and the older ones from startIndex on, so earlier tags can change.
    pcTags.insert(pcTags.end(), newCount, PcTag{'O', 'O'});
    if (startIndex + predPairs.size() != pcTags.size())
        COMMON::handleAssert("wordPcTags size should be equal to startIndex and predPairs size sum", kSourceFile,
                             __LINE__, "punctuateWordsForOneStream");
    std::copy(predPairs.begin(), predPairs.end(), pcTags.begin() + static_cast<std::ptrdiff_t>(startIndex));
    state.pcLastWord = cleaned.back();
    if (!enableItn)
        return;

    std::vector<WordItnTag> itnPairs(windowWords);
    for (std::size_t i = 0; i < hasNonSpaceIndices.size(); ++i)
        itnPairs[hasNonSpaceIndices[i]] =
            WordItnTag{labels.itnTags[i].value, labels.itnTags[i].type, labels.semioticLabels[i]};
    state.wordItnTags.insert(state.wordItnTags.end(), newCount, WordItnTag{});
    if (startIndex + itnPairs.size() != state.wordItnTags.size())
        COMMON::handleAssert("state._wordItnTags size should be equal to startIndex and itnPairs size sum",
                             kSourceFile, __LINE__, "punctuateWordsForOneStream");
    std::copy(itnPairs.begin(), itnPairs.end(), state.wordItnTags.begin() + static_cast<std::ptrdiff_t>(startIndex));

    // A span is appended only after the end of the last one kept, so that no word is
    // rewritten twice.
    for (const NormalizedSpan& span : labels.wfstSpans) {
        // Query positions become stream positions through hasNonSpaceIndices. The end is taken
        // from the span's last word plus one, because endIndex itself may be one past the query.
        // With startIndex 10 and indexes 0, 2, 3, the span {0,2} becomes {10,13} and takes in the
        // blank word 11.
        const std::uint64_t a = startIndex + hasNonSpaceIndices[span.startIndex];
        const std::uint64_t b = startIndex + hasNonSpaceIndices[span.endIndex - 1] + 1;
        if (!state.wfstSpans.empty() && a < state.wfstSpans.back().endIndex)
            continue;
        // The frames come from the first and last word of the span. Skipping overlaps above keeps
        // the list ascending, which findNthSentenceEnd needs.
        state.wfstSpans.push_back(
            WfstSpan{span.text, words[a].startFrame, words[b - 1].endFrame, 0.0, "", false, a, b});
    }
}

}  // namespace NIVRA::ASR
