#include "nivra-asr-processor/AsrStreamDecoder.h"

#include <utility>

#include "ctc-decoder/CtcDecoderState.h"
#include "ctc-decoder/Scorer.h"
#include "ctc-decoder/WordBoostTrie.h"

namespace NIVRA::ASR {

AsrStreamDecoder::AsrStreamDecoder(AsrStreamDecoderSettings settings) : m_settings(std::move(settings)) {}

std::unique_ptr<CTC::CtcDecoderState> AsrStreamDecoder::newDecoderState(
    const std::shared_ptr<CTC::WordBoostTrie>& trie) const {
    const AsrStreamDecoderSettings& s = m_settings;
    return std::make_unique<CTC::CtcDecoderState>(s.labels, s.tokens, s.beamSize, s.cutoffProb, s.cutoffTopN,
                                                  s.tokens.size() - 1, s.logInput, s.scorer, trie);
}

void AsrStreamDecoder::decodeStep(AsrStreamState& state, const FrameBlock& block, bool last) const {
    const std::size_t rows = block.dims.empty() ? 0 : static_cast<std::size_t>(block.dims[0]);
    const std::size_t width = block.dims.size() < 2 ? 0 : static_cast<std::size_t>(block.dims[1]);
    ProbabilityChunk chunk(1);
    chunk[0].reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        chunk[0].emplace_back(block.data.begin() + static_cast<std::ptrdiff_t>(r * width),
                              block.data.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
    state.appendProbabilities(chunk);
    if (last) {
        FrameWordTs lastWord;
        auto words = decodeWords(state, chunk, true, lastWord);
        state.commitWords(words, lastWord, 0);
        return;
    }
    state.trimProbabilityHistory(chunk, m_settings.contextChunks);
    if (state.resetCountdown < 2) {
        FrameWordTs lastWord;
        auto words = decodeWords(state, chunk, true, lastWord);
        state.commitWords(words, lastWord,
                          static_cast<std::int32_t>(m_settings.resetEvery) * static_cast<std::int32_t>(rows));
        resetDecoder(state);
        state.resetCountdown = m_settings.resetEvery;
        state.beforeFirstReset = false;
    } else {
        --state.resetCountdown;
        FrameWordTs unused;
        decodeWords(state, chunk, false, unused);
    }
    state.updateHistoryOffset();
}

std::vector<FrameWordTs> AsrStreamDecoder::decodeWords(AsrStreamState& state, const ProbabilityChunk& probabilities,
                                                       bool full, FrameWordTs& lastWord) const {
    const std::size_t beams = m_settings.beamSize;
    std::vector<std::vector<double>> scores{std::vector<double>(beams, 1.0)};
    std::vector<std::vector<std::int32_t>> counts{std::vector<std::int32_t>(beams, 0)};
    BeamOutputs outputs;
    beamDecodeWithGivenState(probabilities, m_settings.numProcesses, *state.decoderState, {full}, scores, counts,
                             outputs);
    if (!full)
        return {};
    return state.readPassWords(scores, outputs, m_settings.tokens, m_settings.phrases, lastWord);
}

void AsrStreamDecoder::resetDecoder(AsrStreamState& state) const {
    state.decoderState = newDecoderState(state.wordBoostTrie);
    state.decodedChunks = {state.probabilityHistory};
    FrameWordTs unused;
    decodeWords(state, state.probabilityHistory, false, unused);
}

}  // namespace NIVRA::ASR
