#pragma once
// The speech processor's decode step: one chunk of a stream's network output goes into
// the stream's decoder; every reset period a full decode commits the stream's words and
// a new decoder starts from the kept history; the last chunk ends with a full decode.
//
// Threading: one per processor, shared by its streams and called on the processor's
// thread. It holds only its settings; everything that changes is the stream's
// AsrStreamState.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrBeamDecoder.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::CTC {
class CtcDecoderState;
class Scorer;
class WordBoostTrie;
}  // namespace NIVRA::CTC

namespace NIVRA::ASR {

struct AsrStreamDecoderSettings {
    // The decoder's label of each token, the blank's (empty) last.
    std::vector<std::string> labels;
    // "<unk>", the vocabulary, the blank (empty) last.
    std::vector<std::string> tokens;
    std::size_t beamSize = 0;
    double cutoffProb = 1.0;
    std::size_t cutoffTopN = 0;
    std::int32_t logInput = 1;
    std::size_t numProcesses = 1;
    // Chunks between full decodes with a decoder reset.
    std::uint64_t resetEvery = 0;
    // Chunks of network output the history keeps to prime a new decoder.
    std::uint64_t contextChunks = 1;
    // May be null: no language model.
    std::shared_ptr<const CTC::Scorer> scorer;
    // The custom vocabulary's phrases as the recogniser spells them, with the user's lines.
    std::map<std::string, std::string> phrases;
};

class AsrStreamDecoder {
public:
    explicit AsrStreamDecoder(AsrStreamDecoderSettings settings);

    const AsrStreamDecoderSettings& settings() const { return m_settings; }

    // A decoder of these settings, boosting with the trie when it is not null.
    std::unique_ptr<CTC::CtcDecoderState> newDecoderState(const std::shared_ptr<CTC::WordBoostTrie>& trie) const;

    // Feeds one {frames, labels} block to the stream's decoder; with last the stream's
    // remaining words are committed.
    void decodeStep(AsrStreamState& state, const FrameBlock& block, bool last) const;
    // One beam-search step over the probabilities; a full one reads the best beam's words
    // not committed yet, and in lastWord the whole first word when it began in the
    // frames the decoder was primed with. A partial one returns no words.
    std::vector<FrameWordTs> decodeWords(AsrStreamState& state, const ProbabilityChunk& probabilities, bool full,
                                         FrameWordTs& lastWord) const;
    // A new decoder for the stream, primed with its kept history.
    void resetDecoder(AsrStreamState& state) const;

private:
    AsrStreamDecoderSettings m_settings;
};

}  // namespace NIVRA::ASR
