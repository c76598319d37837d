#include "nivra-asr-processor/AsrStreamState.h"

#include <algorithm>

#include "ctc-decoder/Scorer.h"
#include "ctc-decoder/WordBoostTrie.h"
#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// A continuation piece joins the last token when that token ends at most this
// many frames before the pass's first frame...
constexpr std::int32_t kContinuationLead = 3;
// ...and the piece starts at most this many frames after the token ends.
constexpr std::int32_t kContinuationGap = 4;

bool isEmptyWord(const FrameWordTs& word) {
    return word.text.empty() && word.startFrame == 0 && word.endFrame == 0;
}

// The rows of a {rows, width} tensor, refused unless its data fills exactly that shape
// and rows, if any, have a width.
std::uint64_t checkedRows(const FloatTensor& tensor, const char* function) {
    if (tensor.dimensions.empty() && tensor.data.empty())
        return 0;
    if (tensor.dimensions.size() != 2 || tensor.dimensions[0] * tensor.dimensions[1] != tensor.data.size() ||
        (tensor.dimensions[0] != 0 && tensor.dimensions[1] == 0)) {
        throw COMMON::VmsInvalidParameterException(std::string(function) +
                                                   ": embeddings are not a {rows, width} block of their data.");
    }
    return tensor.dimensions[0];
}

// Appends a {rows, width} block below the matrix's rows, or makes it the matrix; the
// matrix is replaced only once the new one stands, so a failure leaves it as it was.
void appendRows(Containers::Matrix& matrix, const float* rows, std::uint64_t rowCount, std::uint64_t width) {
    if (rowCount == 0)
        return;
    std::vector<float> data(matrix.data(), matrix.data() + matrix.size());
    data.insert(data.end(), rows, rows + rowCount * width);
    matrix = Containers::Matrix(matrix.rows() + rowCount, width, std::move(data));
}

// Checks one record for addStreamEmbeddings against the matrix it goes to.
void checkRecord(const FrameEmbeddings& record, const Containers::Matrix& target) {
    const std::uint64_t rows = checkedRows(record.embeddings, "AsrStreamState::addStreamEmbeddings");
    if (record.timestamps.size() != rows || record.properties.size() != rows) {
        throw COMMON::VmsInvalidParameterException(
            "AsrStreamState::addStreamEmbeddings: one time pair and one speech item per embedding row are needed.");
    }
    if (rows != 0 && target.rows() != 0 && record.embeddings.dimensions[1] != target.cols()) {
        throw COMMON::VmsInvalidParameterException(
            "AsrStreamState::addStreamEmbeddings: the embedding width differs from the stored rows'.");
    }
}

void appendRecord(const FrameEmbeddings& record, Containers::Matrix& matrix, TimeRanges& times,
                  std::vector<SpeechItemProperties>& items) {
    if (!record.embeddings.dimensions.empty()) {
        appendRows(matrix, record.embeddings.data.data(), record.embeddings.dimensions[0],
                   record.embeddings.dimensions[1]);
    }
    times.insert(times.end(), record.timestamps.begin(), record.timestamps.end());
    items.insert(items.end(), record.properties.begin(), record.properties.end());
}

}  // namespace

AsrStreamState::AsrStreamState(std::uint16_t streamIndex, std::uint64_t resetEvery,
                               std::shared_ptr<const CTC::Scorer> scorer,
                               std::shared_ptr<CTC::WordBoostTrie> wordBoostTrie,
                               std::unique_ptr<CTC::CtcDecoderState> decoderState)
    : streamIndex(streamIndex),
      resetCountdown(resetEvery),
      scorer(std::move(scorer)),
      wordBoostTrie(std::move(wordBoostTrie)),
      decoderState(std::move(decoderState)) {}

void AsrStreamState::appendProbabilities(const ProbabilityChunk& chunk) {
    decodedChunks.push_back(chunk);
}

void AsrStreamState::trimProbabilityHistory(const ProbabilityChunk& chunk, std::uint64_t keepChunks) {
    if (keepChunks == 0) {
        throw COMMON::VmsInvalidParameterException(
            "AsrStreamState::trimProbabilityHistory: at least the newest chunk must be kept.");
    }
    if (probabilityHistory.empty()) {
        probabilityHistory = chunk;
        return;
    }
    if (chunk.empty())
        return;
    ProbabilityBlock& frames = probabilityHistory.front();
    const std::uint64_t keep = (keepChunks - 1) * chunk.front().size();
    if (frames.size() > keep)
        frames.erase(frames.begin(), frames.end() - static_cast<std::ptrdiff_t>(keep));
    frames.insert(frames.end(), chunk.front().begin(), chunk.front().end());
}

void AsrStreamState::updateHistoryOffset() {
    // Not the frames kept now: when more chunks are kept than a reset period
    // spans, the history grows after a reset, and the frames it gains were fed
    // to the decoder as new ones, not as priming.
    if (decodedChunks.empty() || decodedChunks.front().empty())
        return;
    historyFrames = static_cast<std::int32_t>(decodedChunks.front().front().size());
}

void AsrStreamState::appendAuxiliaryOutput(const FrameBlock& block) {
    auxiliaryOutput.insert(auxiliaryOutput.end(), block.data.begin(), block.data.end());
}

void AsrStreamState::commitWords(std::vector<FrameWordTs>& newWords, const FrameWordTs& pendingWord,
                                 std::int32_t advance) {
    if (!isEmptyWord(pendingWord)) {
        if (!tokens.empty())
            tokens.pop_back();
        FrameWordTs whole = pendingWord;
        whole.startFrame += frameOffset;
        whole.endFrame += frameOffset;
        tokens.push_back(std::move(whole));
        if (!newWords.empty())
            newWords.erase(newWords.begin());
    }
    mergeWords(newWords, frameOffset);
    frameOffset += advance;
    newWords.clear();
}

void AsrStreamState::mergeWords(const std::vector<FrameWordTs>& newWords, std::int32_t offset) {
    if (!tokens.empty() && tokens.back().text == WORD_START_MARK && !newWords.empty() &&
        !startsWith(newWords.front().text, WORD_PIECE_MARK)) {
        tokens.pop_back();
    }
    for (std::size_t i = 0; i < newWords.size(); ++i) {
        const FrameWordTs& word = newWords[i];
        if (i == 0 && startsWith(word.text, WORD_PIECE_MARK) && !tokens.empty() &&
            tokens.back().endFrame >= offset - kContinuationLead &&
            (offset + word.startFrame) - tokens.back().endFrame <= kContinuationGap) {
            FrameWordTs& last = tokens.back();
            last.text += word.text;
            last.endFrame = offset + word.endFrame;
            last.confidence = std::min(last.confidence, word.confidence);
            last.hotword.clear();
            last.boosted = last.boosted || word.boosted;
            continue;
        }
        FrameWordTs token = word;
        token.startFrame += offset;
        token.endFrame += offset;
        tokens.push_back(std::move(token));
    }
}

std::vector<FrameWordTs> AsrStreamState::getTokens() const {
    std::vector<FrameWordTs> result = tokens;
    for (FrameWordTs& token : result) {
        removeChars(token.text, "#");
        removeAllOccurrences(token.text, WORD_START_MARK);
    }
    return result;
}

std::vector<RangedFrameWord> AsrStreamState::getWords() const {
    std::vector<RangedFrameWord> result;
    result.reserve(rangedWords.size());
    for (const RangedFrameWord& ranged : rangedWords) {
        const std::uint64_t last = std::max(ranged.endToken, ranged.firstToken + 1);
        if (ranged.firstToken >= tokens.size() || last > tokens.size()) {
            throw COMMON::VmsInvalidRangeException(
                "AsrStreamState::getWords: the tokens [" + std::to_string(ranged.firstToken) + ", " +
                std::to_string(ranged.endToken) + ") of \"" + ranged.text + "\" are not among the " +
                std::to_string(tokens.size()) + " tokens.");
        }
        RangedFrameWord word;
        word.text = ranged.text;
        word.startFrame = ranged.startFrame;
        word.endFrame = ranged.endFrame;
        word.confidence = tokens[ranged.firstToken].confidence;
        for (std::uint64_t t = ranged.firstToken + 1; t < last; ++t) {
            word.confidence = std::min(word.confidence, tokens[t].confidence);
        }
        word.firstToken = ranged.firstToken;
        word.endToken = ranged.endToken;
        result.push_back(std::move(word));
    }
    return result;
}

void AsrStreamState::addStreamEmbeddings(const FrameEmbeddings& main, const FrameEmbeddings& auxiliary) {
    const bool withAuxiliary = !auxiliary.timestamps.empty();
    checkRecord(main, embeddings);
    if (withAuxiliary)
        checkRecord(auxiliary, auxEmbeddings);
    appendRecord(main, embeddings, embeddingTimes, speechItems);
    if (withAuxiliary)
        appendRecord(auxiliary, auxEmbeddings, auxEmbeddingTimes, auxSpeechItems);
}

void AsrStreamState::addEmbeddings(const FloatTensor& block, const TimeRanges& timestamps,
                                   const IEmbeddingRefinement* refinement) {
    const std::uint64_t rows = checkedRows(block, "AsrStreamState::addEmbeddings");
    if (rows != timestamps.size()) {
        throw COMMON::VmsInvalidParameterException("embeddings.dimensions[0] != timestamps.size()");
    }
    if (rows == 0)
        return;
    const std::uint64_t width = block.dimensions[1];
    const std::uint64_t context =
        refinement != nullptr ? std::min<std::uint64_t>(embeddings.rows(), refinement->contextSize()) : 0;
    // Stored main rows are stacked on the block when it is refined with context,
    // and the block goes below the refined rows: both must have its width.
    if (refinedEmbeddings.rows() != 0 && (width != embeddings.cols() || width != refinedEmbeddings.cols())) {
        throw COMMON::VmsInvalidParameterException("embeddings.dimensions[1] != _embeddings.colSize()");
    }

    Containers::Matrix refined;
    if (refinement == nullptr) {
        refined = Containers::Matrix(rows, width, block.data);
    } else if (refinedEmbeddings.rows() == 0 || context == 0) {
        refined = refinement->transformEmbeddings(Containers::Matrix(rows, width, block.data));
    } else {
        std::vector<float> stacked = block.data;
        const float* stored = embeddings[embeddings.rows() - context];
        stacked.insert(stacked.end(), stored, stored + context * width);
        refined = refinement->transformEmbeddings(Containers::Matrix(rows + context, width, std::move(stacked)));
    }
    if (refined.rows() < rows || refined.cols() != width) {
        throw COMMON::VmsInvalidParameterException(
            "AsrStreamState::addEmbeddings: the refinement changed the shape of the embeddings.");
    }
    refinedEmbeddingTimes.insert(refinedEmbeddingTimes.end(), timestamps.begin(), timestamps.end());
    appendRows(refinedEmbeddings, refined.data(), rows, width);
}

std::vector<FrameWordTs> AsrStreamState::readPassWords(const std::vector<std::vector<double>>& scores,
                                                       const BeamOutputs& outputs,
                                                       const std::vector<std::string>& labels,
                                                       const std::map<std::string, std::string>& phrases,
                                                       FrameWordTs& lastWord) const {
    ProbabilityHistory history;
    for (const auto& decoded : decodedChunks)
        history.push_back(decoded.front());
    const bool keepAll = beforeFirstReset;
    const std::int32_t commitFrame = historyFrames;
    const std::int32_t shift = keepAll || commitFrame == -1 ? 0 : -commitFrame;
    auto words =
        assembleWords(extractBestBeamTokens(history, scores, outputs, labels, keepAll, commitFrame), phrases, shift);
    if (words.empty())
        return words;
    // The same beam read from its first frame gives the whole first word.
    const auto all =
        assembleWords(extractBestBeamTokens(history, scores, outputs, labels, true, commitFrame), phrases, 0);
    FrameWordTs probe = words.front();
    probe.startFrame -= shift;
    probe.endFrame -= shift;
    const auto whole = findWordBySuffix(all, probe);
    if (whole && whole->text != words.front().text) {
        lastWord = *whole;
        lastWord.startFrame += shift;
        lastWord.endFrame += shift;
    }
    return words;
}

}  // namespace NIVRA::ASR
