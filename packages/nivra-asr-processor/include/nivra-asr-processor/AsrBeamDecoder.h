#pragma once
// From a chunk's class probabilities to words: the stream's decoder state takes
// the chunk, the best beam gives timed tokens with probabilities, and the tokens
// become words. Runs on the speech processor's thread; keeps no state.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::CTC {
class CtcDecoderState;
}
namespace NIVRA::INFER {
struct Tensor;
}

namespace NIVRA::ASR {

// One chunk: rows of per-label values, one row per acoustic output frame.
using ProbabilityBlock = std::vector<std::vector<double>>;
// The stream's chunks in arrival order; rows counted across chunks are the decoder's frames.
using ProbabilityHistory = std::vector<ProbabilityBlock>;

// Per batch item, one list per returned beam.
struct BeamOutputs {
    std::vector<std::vector<std::vector<std::int32_t>>> outputTokens;
    std::vector<std::vector<std::vector<std::int32_t>>> outputTimestamps;
    std::vector<std::vector<std::vector<std::int16_t>>> outputMarks;
};

// The chosen beam's tokens: text, frame, probability and boost mark of each.
struct BestBeamTokens {
    std::vector<std::string> texts;
    std::vector<std::int32_t> frames;
    std::vector<double> probabilities;
    std::vector<std::int16_t> marks;
};

// Rows one after another, with dims {rows, width}.
struct FrameBlock {
    std::vector<float> data;
    std::vector<std::uint64_t> dims;
};

// Advances the state by the one block; with the flag set, stores every beam's
// score, token count and lists.
void beamDecodeWithGivenState(const std::vector<ProbabilityBlock>& probabilities, std::size_t numProcesses,
                              CTC::CtcDecoderState& state, const std::vector<bool>& decodeFlags,
                              std::vector<std::vector<double>>& scores,
                              std::vector<std::vector<std::int32_t>>& tokenCounts, BeamOutputs& outputs);

// The lowest-scored beam's tokens (from minFrame on unless keepAll), with each
// token's probability: the softmax of its label in its frame's history row. A
// frame outside the history or a label outside the row or the label texts is
// refused with VmsInvalidRangeException.
BestBeamTokens extractBestBeamTokens(const ProbabilityHistory& history, const std::vector<std::vector<double>>& scores,
                                     const BeamOutputs& outputs, const std::vector<std::string>& labels, bool keepAll,
                                     std::int32_t minFrame);

// Smooths the token frames into a strictly increasing run, joins "##" pieces into
// words and hands runs of boosted words to the custom-vocabulary merging.
std::vector<FrameWordTs> assembleWords(const BestBeamTokens& tokens, const std::map<std::string, std::string>& phrases,
                                       std::int32_t frameShift);

// Copies count rows of a {1, rows, width} float output, starting offsetFromEnd + 1
// rows before its end, into block.
void copyFramesToTensor(const INFER::Tensor& output, std::int32_t offsetFromEnd, std::int32_t count, FrameBlock& block);

// (standard deviation, mean) in single precision, as the feature normalisation uses them.
std::pair<float, float> meanAndStd(const std::vector<float>& values);

}  // namespace NIVRA::ASR
