#pragma once
// The streaming CTC prefix beam search of one audio stream.
//
// Blocks of per-frame label probabilities go to advance(); topBeams() reads the
// best beams without disturbing the search, so the same state goes on with the
// next block. A state is used by one thread at a time; the Scorer it holds is
// shared read-only, the WordBoostTrie belongs to the stream. All search values
// are single precision; only the language-model and boost terms are formed in
// double and rounded back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ctc-decoder/PrefixNode.h"

namespace NIVRA::CTC {

class Scorer;
class WordBoostTrie;

// One returned beam. score is minus the beam's approximate CTC log-probability
// (lower is better); tokens, timesteps and marks are per label, oldest first.
struct DecoderOutput {
    double score = 0.0;
    std::vector<int> tokens;
    std::vector<int> timesteps;
    std::vector<bool> marks;
};

// The largest beam a state keeps. Every frame tries each candidate against every
// beam and makes a trie node per extension, so the beam bounds both the time of a
// frame and the memory of the trie. Measured with 40 candidates a frame and a
// 6-gram model (bench/ctc_decoder_bench): beam 1024 decodes 1.3 times as fast as
// speech on one core in 120 MB, beam 4096 only 0.17 times in 610 MB; a larger
// beam could never keep up with a call.
inline constexpr std::size_t kMaxBeamSize = 1024;

// (label index, log-probability) of one frame.
using Candidate = std::pair<std::size_t, float>;

// The frame's candidates: those of highest probability whose cumulative
// probability first reaches cutoffProb, at most cutoffTopN of them and never
// fewer than one; every label, in label order, when neither limit cuts.
std::vector<Candidate> pruneLogProbs(const std::vector<double>& frame, double cutoffProb, std::size_t cutoffTopN,
                                     int logInput);

class CtcDecoderState {
public:
    // Refuses, with VmsInvalidParameterException, a beam outside 1 to kMaxBeamSize,
    // a cutoffTopN below 1, a cutoffProb outside (0, 1] and a blank outside the
    // vocabulary.
    CtcDecoderState(const std::vector<std::string>& vocabulary, const std::vector<std::string>& tokens,
                    std::size_t beamSize, double cutoffProb, std::size_t cutoffTopN, std::size_t blankLabel,
                    int logInput, std::shared_ptr<const Scorer> scorer, std::shared_ptr<WordBoostTrie> wordBoost);
    ~CtcDecoderState();
    CtcDecoderState(const CtcDecoderState&) = delete;
    CtcDecoderState& operator=(const CtcDecoderState&) = delete;

    // Every frame must have one value per vocabulary entry, each a probability
    // (finite, not negative) or with logInput a log-probability (not NaN, not
    // +infinity); a block with any other frame is refused before any frame is
    // decoded.
    void advance(const std::vector<std::vector<double>>& probsSeq);
    // At most beamSize beams, best first by the search's score; each one's score is
    // its approximate acoustic log-probability, negated: every language-model and
    // insertion term is taken out again.
    std::vector<DecoderOutput> topBeams();

    // Block i advances state i; entry i holds that state's beams when flag i is set.
    static std::vector<std::vector<DecoderOutput>> decodeBatch(
        const std::vector<std::vector<std::vector<double>>>& blocks, std::size_t numProcesses,
        const std::vector<CtcDecoderState*>& states, const std::vector<bool>& decodeFlags);

    int timeStep() const { return m_timeStep; }
    int spaceLabel() const { return m_spaceLabel; }
    const std::vector<std::string>& tokens() const { return m_tokens; }
    const PrefixNode& root() const { return m_root; }
    // Trie nodes the last frame visited: the live beams and their branch points.
    std::size_t lastStepNodeCount() const { return m_lastStepNodes; }

private:
    int m_timeStep = 0;
    std::size_t m_lastStepNodes = 0;
    int m_spaceLabel = -2;
    std::size_t m_beamSize;
    double m_cutoffProb;
    std::size_t m_cutoffTopN;
    std::size_t m_blankLabel;
    int m_logInput;
    std::vector<std::string> m_vocabulary;
    std::vector<std::string> m_tokens;
    std::shared_ptr<const Scorer> m_scorer;
    std::shared_ptr<WordBoostTrie> m_wordBoost;
    std::vector<PrefixNode*> m_prefixes;
    // Declared before the root: the trie points into it.
    std::unique_ptr<Dictionary> m_dictionary;
    PrefixNode m_root;
};

// Beam order: the higher score first; equal scores put the smaller label first.
bool compareByScore(const PrefixNode* a, const PrefixNode* b);

}  // namespace NIVRA::CTC
