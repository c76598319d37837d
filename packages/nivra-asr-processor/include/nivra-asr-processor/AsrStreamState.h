#pragma once
// Everything one recognised stream accumulates between its first chunk and its
// end: its decoder, the network output the decoder may revisit, the word pieces
// committed so far, its final words and the speaker embeddings of its speech.
//
// The processor owns one per stream and calls it chunk by chunk on its own
// thread; the frame diarizer and the text stages read and write its members on
// that thread too. Nothing here locks; the two states of a processor are
// independent. Movable, never copied.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ctc-decoder/CtcDecoderState.h"
#include "nivra-asr-processor/AsrBeamDecoder.h"
#include "nivra-asr-processor/FloatTensor.h"
#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/IEmbeddingRefinement.h"
#include "nivra-asr-processor/ItnTag.h"
#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/WfstSpan.h"
#include "nivra-asr-processor/WordTs.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::CTC {
class Scorer;
class WordBoostTrie;
}  // namespace NIVRA::CTC

namespace NIVRA::ASR {

// One network output chunk: one block of frames per batch item (there is one).
using ProbabilityChunk = std::vector<ProbabilityBlock>;
using TimeRanges = std::vector<std::pair<double, double>>;

struct AsrStreamState {
    AsrStreamState(std::uint16_t streamIndex, std::uint64_t resetEvery, std::shared_ptr<const CTC::Scorer> scorer,
                   std::shared_ptr<CTC::WordBoostTrie> wordBoostTrie,
                   std::unique_ptr<CTC::CtcDecoderState> decoderState);
    AsrStreamState(const AsrStreamState&) = delete;
    AsrStreamState& operator=(const AsrStreamState&) = delete;
    AsrStreamState(AsrStreamState&&) = default;
    AsrStreamState& operator=(AsrStreamState&&) = default;

    // Appends the chunk to decodedChunks.
    void appendProbabilities(const ProbabilityChunk& chunk);
    // Keeps the newest (keepChunks - 1) chunks' worth of frames and appends the
    // chunk's. A keepChunks of 0 is refused with VmsInvalidParameterException.
    void trimProbabilityHistory(const ProbabilityChunk& chunk, std::uint64_t keepChunks);
    // historyFrames becomes the frame count the current decoder was primed with
    // (the first entry of decodedChunks), which is where its new frames begin.
    // Unchanged while nothing has been decoded.
    void updateHistoryOffset();
    // Appends the values of a {rows, width} block, as doubles, to auxiliaryOutput.
    void appendAuxiliaryOutput(const FrameBlock& block);

    // Merges one full decode pass into tokens. newWords' frames count from
    // frameOffset; pendingWord, when not empty, is the whole first word of the
    // pass (in the same frames) that replaces the last token and newWords' first
    // word. Then frameOffset moves on by advance and newWords is emptied.
    void commitWords(std::vector<FrameWordTs>& newWords, const FrameWordTs& pendingWord, std::int32_t advance);
    // Appends words, their frames shifted by offset; a first word that continues
    // ("##") the last token close before it is joined to that token, and a lone
    // word-start mark left as the last token goes when a new word follows.
    void mergeWords(const std::vector<FrameWordTs>& words, std::int32_t offset);

    // The words of a full decode pass (its scores and outputs) not committed yet, their
    // frames counted from the first of them; lastWord becomes the whole first word when
    // it began in the frames the decoder was primed with. phrases are the custom
    // vocabulary's, for the merging of boosted runs.
    std::vector<FrameWordTs> readPassWords(const std::vector<std::vector<double>>& scores, const BeamOutputs& outputs,
                                           const std::vector<std::string>& labels,
                                           const std::map<std::string, std::string>& phrases,
                                           FrameWordTs& lastWord) const;

    // The tokens with every '#' and word-start mark taken out of their texts.
    std::vector<FrameWordTs> getTokens() const;
    // rangedWords with each word's confidence the smallest of its tokens'. A range
    // that is not inside tokens is refused with VmsInvalidRangeException.
    std::vector<RangedFrameWord> getWords() const;

    // Appends a chunk's main embeddings, their times and items, and the auxiliary
    // ones when it has any. Rows, times, items and data must agree with each other
    // and the width with the rows already held; otherwise nothing is appended and
    // VmsInvalidParameterException is thrown.
    void addStreamEmbeddings(const FrameEmbeddings& main, const FrameEmbeddings& auxiliary);
    // Appends a chunk's embeddings to refinedEmbeddings, refined together with up
    // to the refinement's context size of the newest stored main rows when a
    // refinement is given (it may be null). Refuses a block whose rows, times,
    // data or width disagree with VmsInvalidParameterException, appending nothing.
    void addEmbeddings(const FloatTensor& embeddings, const TimeRanges& timestamps,
                       const IEmbeddingRefinement* refinement);

    std::uint16_t streamIndex;
    // Chunks left until the next full decode with a decoder reset.
    std::uint64_t resetCountdown;
    std::shared_ptr<const CTC::Scorer> scorer;
    std::shared_ptr<CTC::WordBoostTrie> wordBoostTrie;
    std::unique_ptr<CTC::CtcDecoderState> decoderState;
    // The newest chunks' frames, kept to prime the decoder at its next reset.
    ProbabilityChunk probabilityHistory;
    // The decoder frame where frames not yet committed begin.
    std::int32_t historyFrames = 0;
    bool beforeFirstReset = true;
    // Committed word pieces, in frames on the stream's timeline.
    std::vector<FrameWordTs> tokens;
    std::vector<WordTs> words;
    // One punctuation tag and, with inverse normalisation, one ITN tag per word;
    // the spans the normaliser rewrote, in the order they were found.
    std::vector<PcTag> pcTags;
    std::vector<WordItnTag> wordItnTags;
    std::vector<WfstSpan> wfstSpans;
    // The last tagged word's text (without piece marks) when it was tagged: the decoder
    // may still extend that word, and then it is labelled again.
    std::string pcLastWord;
    Containers::Matrix embeddings;
    TimeRanges embeddingTimes;
    Containers::Matrix auxEmbeddings;
    TimeRanges auxEmbeddingTimes;
    Containers::Matrix refinedEmbeddings;
    TimeRanges refinedEmbeddingTimes;
    std::vector<SpeakerTurn> speakerTurns;
    // The speaker of each of words, once a diarised stream has ended.
    std::vector<std::string> wordSpeakers;
    // The stream frame of the current decoder's first uncommitted frame.
    std::int32_t frameOffset = 0;
    // Every chunk fed to the current decoder since its last reset, oldest first;
    // the first is the history it was primed with.
    std::vector<ProbabilityChunk> decodedChunks;
    std::vector<double> auxiliaryOutput;
    std::vector<std::pair<std::string, std::string>> textTagItems;
    std::vector<RangedFrameWord> rangedWords;
    std::vector<SpeechItemProperties> speechItems;
    std::vector<SpeechItemProperties> auxSpeechItems;
};

}  // namespace NIVRA::ASR
