/*
 * Runs the beam search on new probability blocks and turns its winning beam into timed words.
 * beamDecodeWithGivenState advances one stream's decoder state and collects its beams;
 * extractBestBeamTokens picks one beam and looks each token's probability up in the stream's
 * history; assembleWords repairs the token frames, joins word pieces and applies the custom
 * vocabulary. State between calls lives in the caller's decoder state, history and buffers, so the
 * history must still hold each frame whose token is extracted. copyFramesToTensor and meanAndStd
 * are independent helpers for network output rows and sample statistics.
 */
#include "nivra-asr-processor/AsrBeamDecoder.h"

#include <algorithm>
#include <cmath>

#include "ctc-decoder/CtcDecoderState.h"
#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/CustomVocabularyMerging.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

namespace {

// Handed to handleAssert as a fixed text instead of __FILE__, so reports stay the same when this
// file moves.
constexpr const char* kSourceFile = "audio/frame_processors/asr/src/nivra_asrbeamdecoder";

// The words of one decode end where the next begins when it follows within this many frames.
constexpr std::int32_t kWordGapFrames = 5;

// Treats the blocks as one long list of rows, counted from the first block still held. With blocks
// of 10 and 8 rows, frame 12 skips the first block and gives row 2 of the second; frame 18 or a
// negative one throws.
const std::vector<double>& historyRow(const ProbabilityHistory& history, std::int32_t frame) {
    if (frame >= 0) {
        std::size_t remaining = static_cast<std::size_t>(frame);
        for (const ProbabilityBlock& block : history) {
            if (remaining < block.size()) return block[remaining];
            remaining -= block.size();
        }
    }
    throw COMMON::VmsInvalidRangeException("extractBestBeamTokens: frame " + std::to_string(frame) +
                                           " is outside the probability history.");
}

// Softmax of one value of the row, with the row's maximum taken out first so
// that large logits cannot overflow.
double softmaxAt(const std::vector<double>& row, std::size_t index) {
    // The row must not be empty; extractBestBeamTokens checks the label against its size first.
    // For {1000, 1000} the exponents become 0 and each value gets 1 / 2, where exp(1000) would be
    // infinite.
    const double maximum = *std::max_element(row.begin(), row.end());
    double sum = 0.0;
    for (const double value : row) sum += std::exp(value - maximum);
    return std::exp(row[index] - maximum) / sum;
}

}  // namespace

// Appends to outputs without clearing it, while extractBestBeamTokens reads entry 0, so outputs
// must come in empty for the new result to be the one read.
void beamDecodeWithGivenState(const std::vector<ProbabilityBlock>& probabilities, std::size_t numProcesses,
                              CTC::CtcDecoderState& state, const std::vector<bool>& decodeFlags,
                              std::vector<std::vector<double>>& scores,
                              std::vector<std::vector<std::int32_t>>& tokenCounts, BeamOutputs& outputs) {
    const auto results = CTC::CtcDecoderState::decodeBatch(probabilities, numProcesses, {&state}, decodeFlags);
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::vector<std::vector<std::int32_t>> tokens;
        std::vector<std::vector<std::int32_t>> timestamps;
        std::vector<std::vector<std::int16_t>> marks;
        for (std::size_t k = 0; k < results[i].size(); ++k) {
            const CTC::DecoderOutput& beam = results[i][k];
            // Only slots the caller has already sized are filled. Beams beyond them are still
            // returned in outputs, and slots without a beam keep their earlier value.
            if (i < scores.size() && k < scores[i].size()) scores[i][k] = beam.score;
            if (i < tokenCounts.size() && k < tokenCounts[i].size()) {
                tokenCounts[i][k] = static_cast<std::int32_t>(beam.tokens.size());
            }
            std::vector<std::int16_t> beamMarks(beam.marks.begin(), beam.marks.end());
            if (beam.tokens.size() != beam.timesteps.size()) {
                COMMON::handleAssert("outputTokensDim2.size() should be equal to outputTimestampsTempDim2.size()",
                                     kSourceFile, 115, "beamDecodeWithGivenState");
            }
            if (beam.tokens.size() != beamMarks.size()) {
                COMMON::handleAssert("outputTokensDim2.size() should be equal to outputMarksDim2.size()", kSourceFile,
                                     118, "beamDecodeWithGivenState");
            }
            tokens.push_back(beam.tokens);
            timestamps.push_back(beam.timesteps);
            marks.push_back(std::move(beamMarks));
        }
        if (tokens.size() != timestamps.size()) {
            COMMON::handleAssert("outputTokensDim1.size() should be equal to outputTimestampsDim1.size()", kSourceFile,
                                 127, "beamDecodeWithGivenState");
        }
        if (tokens.size() != marks.size()) {
            COMMON::handleAssert("outputTokensDim1.size() should be equal to outputMarksDim1.size()", kSourceFile, 130,
                                 "beamDecodeWithGivenState");
        }
        outputs.outputTokens.push_back(std::move(tokens));
        outputs.outputTimestamps.push_back(std::move(timestamps));
        outputs.outputMarks.push_back(std::move(marks));
    }
}

// Without any beam the result is empty. The returned lists run in parallel, one entry per token
// kept.
BestBeamTokens extractBestBeamTokens(const ProbabilityHistory& history, const std::vector<std::vector<double>>& scores,
                                     const BeamOutputs& outputs, const std::vector<std::string>& labels, bool keepAll,
                                     std::int32_t minFrame) {
    BestBeamTokens best;
    if (outputs.outputTokens.empty() || outputs.outputTokens[0].empty()) return best;
    const std::size_t beams = outputs.outputTokens[0].size();
    std::size_t chosen = 0;
    for (std::size_t k = 1; k < beams; ++k) {
        // The lowest score wins, and on a tie the earlier beam stays. Without scores beam 0 is
        // taken, and a beam that has no score slot cannot be chosen.
        if (!scores.empty() && k < scores[0].size() && scores[0][k] < scores[0][chosen]) chosen = k;
    }
    const auto& tokens = outputs.outputTokens[0][chosen];
    const auto& frames = outputs.outputTimestamps[0][chosen];
    const auto& marks = outputs.outputMarks[0][chosen];
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        // Skipped before the history lookup, so tokens older than minFrame may lie on rows that
        // would no longer be found. A minFrame of -1 switches the filter off, as keepAll does.
        if (!keepAll && minFrame != -1 && frames[t] < minFrame) continue;
        const std::int32_t label = tokens[t];
        const std::vector<double>& row = historyRow(history, frames[t]);
        // Guards both the label text and the softmax index, as the two sizes come from different
        // sources.
        if (label < 0 || static_cast<std::size_t>(label) >= labels.size() ||
            static_cast<std::size_t>(label) >= row.size()) {
            throw COMMON::VmsInvalidRangeException("extractBestBeamTokens: label " + std::to_string(label) +
                                                   " is outside the label texts or the probability row.");
        }
        best.texts.push_back(labels[static_cast<std::size_t>(label)]);
        best.frames.push_back(frames[t]);
        best.probabilities.push_back(softmaxAt(row, static_cast<std::size_t>(label)));
        best.marks.push_back(marks[t]);
    }
    return best;
}

std::vector<FrameWordTs> assembleWords(const BestBeamTokens& tokens, const std::map<std::string, std::string>& phrases,
                                       std::int32_t frameShift) {
    const std::size_t n = tokens.texts.size();
    if (n == 0) return {};
    std::vector<std::int32_t> ts = tokens.frames;
    // First pass: an entry out of order is pulled between its neighbours, using the neighbour
    // before it as already corrected. Frames {2, 9, 4} become {2, 3, 4}, since 9 > 4 gives (2 + 4)
    // / 2.
    if (n >= 2) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i == 0) {
                if (ts[0] > ts[1]) ts[0] = ts[1];
            } else if (i < n - 1) {
                if (ts[i - 1] > ts[i] || ts[i] > ts[i + 1]) ts[i] = (ts[i - 1] + ts[i + 1]) / 2;
            } else if (ts[i] < ts[i - 1]) {
                ts[i] = ts[i - 1];
            }
        }
        // Second pass: makes the frames strictly increasing, so {4, 4, 4} becomes {4, 5, 6}. A
        // word of several tokens therefore ends after it starts.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (ts[i] >= ts[i + 1]) ts[i + 1] = ts[i] + 1;
        }
    }

    // Token indices of one word, both inclusive.
    struct Word {
        std::size_t first;
        std::size_t last;
    };
    std::vector<Word> groups;
    for (std::size_t i = 0; i < n; ++i) {
        // The first token opens a word even when it carries the continuation mark, so
        // groups.back() has an element to extend.
        if (i == 0 || !startsWith(tokens.texts[i], WORD_PIECE_MARK)) {
            groups.push_back({i, i});
        } else {
            groups.back().last = i;
        }
    }

    std::vector<FrameWordTs> words;
    words.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        FrameWordTs word;
        word.startFrame = ts[groups[g].first] + frameShift;
        word.endFrame = ts[groups[g].last] + frameShift;
        if (g + 1 < groups.size()) {
            const std::int32_t next = ts[groups[g + 1].first] + frameShift;
            // Closes short gaps: a word whose last token is at 12 ends at 16 when the next starts
            // there, but stays at 12 when the next starts at 20.
            if (next - word.endFrame <= kWordGapFrames) word.endFrame = next;
        }
        // Reached by a one-token word with no close successor; it gets a length of one frame.
        if (word.endFrame == word.startFrame) ++word.endFrame;
        word.confidence = tokens.probabilities[groups[g].first];
        for (std::size_t i = groups[g].first; i <= groups[g].last; ++i) {
            word.text += tokens.texts[i];
            word.confidence = std::min(word.confidence, tokens.probabilities[i]);
            // One token marked 1 is enough to flag the whole word.
            word.boosted = word.boosted || tokens.marks[i] == 1;
        }
        words.push_back(std::move(word));
    }
    return mergeCustomVocabularyWords(words, phrases);
}

// Copies up to count rows, beginning offsetFromEnd rows before the last one, and sets block's
// dimensions to what was really taken.
void copyFramesToTensor(const INFER::Tensor& output, std::int32_t offsetFromEnd, std::int32_t count, FrameBlock& block) {
    if (output.shape.size() != 3 || output.shape[1] < 0 || output.shape[2] < 0 || output.data == nullptr) {
        throw COMMON::VmsInvalidRangeException("copyFramesToTensor: the output is not a bound {1, rows, width} tensor.");
    }
    if (output.elementType != INFER::InferElementType::FP32) {
        throw COMMON::VmsInvalidRangeException("copyFramesToTensor: the output is not of 32-bit floats.");
    }
    const std::int64_t rows = output.shape[1];
    const std::int64_t width = output.shape[2];
    // With 100 rows, offset 29 and count 20, start is 70 and rows 70 to 89 are taken. With 10
    // rows, start is held at 0 and only 10 rows come back, so callers must read block.dims rather
    // than assume count.
    const std::int64_t start = std::max<std::int64_t>(rows - static_cast<std::int64_t>(offsetFromEnd) - 1, 0);
    const std::int64_t taken = std::max<std::int64_t>(std::min<std::int64_t>(rows, start + std::max(count, 0)) - start, 0);
    block.dims = {static_cast<std::uint64_t>(taken), static_cast<std::uint64_t>(width)};
    block.data.resize(static_cast<std::size_t>(taken * width));
    const float* source = static_cast<const float*>(output.data) + start * width;
    std::copy(source, source + taken * width, block.data.begin());
}

// The pair holds the deviation first and the mean second. The variance divides by n, not n - 1:
// {1, 3} gives {1, 2}.
std::pair<float, float> meanAndStd(const std::vector<float>& values) {
    if (values.empty()) return {0.0f, 0.0f};
    const double n = static_cast<double>(values.size());
    double sum = 0.0;
    for (const float x : values) sum += x;
    const auto mean = static_cast<float>(sum / n);
    double acc = 0.0;
    for (const float x : values) {
        const float difference = x - mean;
        // The running sum is rounded to float before each addition; summing in plain double could
        // change the last digits of the result.
        acc = static_cast<double>(static_cast<float>(acc)) +
              static_cast<double>(difference) * static_cast<double>(difference) / n;
    }
    const auto variance = static_cast<float>(acc);
    return {std::sqrt(variance), mean};
}

}  // namespace NIVRA::ASR
