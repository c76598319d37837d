/*
 * Runs a CTC prefix beam search over frames of label probabilities. The beams are nodes of a
 * prefix tree under m_root, and m_prefixes points at the live ones. For each frame, advance prunes
 * the labels, adds the extended scores to the tree, then collects the live nodes again and frees
 * the losers. topBeams reads the current beams without changing what the search continues from, so
 * calls to it can be mixed with further blocks. A scorer and a word boost trie, where given,
 * change the score of an extension as it is made.
 */
#include "ctc-decoder/CtcDecoderState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Dictionary.h"
#include "ctc-decoder/Scorer.h"
#include "ctc-decoder/WordBoostTrie.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::CTC {

namespace {

// Added to a probability before its logarithm, so that 0 stays finite.
constexpr double kProbabilityFloor = 1.1754943508222875e-38;
// Starting value of the maximum that boostScore receives, so the reference stays finite even when
// each candidate of a frame is minus infinity.
constexpr float kLowestBoostReference = -1000.0f;

// Adds two probabilities given as logarithms. Factoring out the larger one makes one exponential
// exactly 1, so very negative inputs do not both underflow to 0. For log 0.5 and log 0.25 the sum
// is 1 + 0.5, and the result is log 0.75. The lowest double and minus infinity both count as log 0
// and return the other operand.
double logAddDouble(double a, double b) {
    constexpr double lowest = std::numeric_limits<double>::lowest();
    if (a <= lowest) return b;
    if (b <= lowest) return a;
    const double m = std::max(a, b);
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

}  // namespace

// Higher score first, and the lower label on equal scores. Two nodes equal in both have no defined
// order between them. A NaN score would break the strict ordering that sort and nth_element need,
// which is why advance refuses NaN input.
bool compareByScore(const PrefixNode* a, const PrefixNode* b) {
    if (a->score != b->score) return a->score > b->score;
    return a->label < b->label;
}

// Picks the labels worth trying in one frame and returns them with log-probabilities. For {0.1,
// 0.6, 0.3}, cutoffProb 0.8 and a large cutoffTopN, the order becomes 0.6, 0.3, 0.1; the sum
// reaches 0.9 at the second, so labels 1 and 2 are kept. If neither cut applies, the candidates
// stay in label order.
std::vector<Candidate> pruneLogProbs(const std::vector<double>& frame, double cutoffProb, std::size_t cutoffTopN,
                                     int logInput) {
    std::vector<std::pair<std::size_t, double>> pairs(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) pairs[i] = {i, frame[i]};
    std::size_t kept = pairs.size();
    const double logCutoff = std::log(cutoffProb);
    // A cutoffProb of 1 has logarithm 0 and switches the cumulative cut off.
    const bool cumulative = logCutoff < 0.0;
    if (cumulative || cutoffTopN < pairs.size()) {
        // The count limit; the cumulative cut always keeps the best label. Only the
        // part that can be kept is ordered.
        const std::size_t limit =
            std::min(pairs.size(), cumulative ? std::max<std::size_t>(cutoffTopN, 1) : cutoffTopN);
        std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(limit), pairs.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
        kept = limit;
        if (cumulative) {
            // The cumulative probability of the best labels, in the log domain from
            // log 0, against log(cutoffProb).
            double sum = std::numeric_limits<double>::lowest();
            for (kept = 0; kept < limit;) {
                const double value = pairs[kept].second;
                sum = logAddDouble(sum, logInput ? value : std::log(value));
                ++kept;
                // Tested after the count goes up, so the label that crosses the threshold is kept
                // as well.
                if (sum >= logCutoff) break;
            }
        }
    }
    std::vector<Candidate> candidates;
    candidates.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const double value = pairs[i].second;
        // The floor applies to plain probabilities only: 0 becomes about -87.3, while a minus
        // infinity in log input passes through unchanged.
        candidates.emplace_back(pairs[i].first,
                                static_cast<float>(logInput ? value : std::log(value + kProbabilityFloor)));
    }
    return candidates;
}

CtcDecoderState::CtcDecoderState(const std::vector<std::string>& vocabulary, const std::vector<std::string>& tokens,
                                 std::size_t beamSize, double cutoffProb, std::size_t cutoffTopN,
                                 std::size_t blankLabel, int logInput, std::shared_ptr<const Scorer> scorer,
                                 std::shared_ptr<WordBoostTrie> wordBoost)
    : m_beamSize(beamSize),
      m_cutoffProb(cutoffProb),
      m_cutoffTopN(cutoffTopN),
      m_blankLabel(blankLabel),
      m_logInput(logInput),
      m_vocabulary(vocabulary),
      m_tokens(tokens),
      m_scorer(std::move(scorer)),
      m_wordBoost(std::move(wordBoost)) {
    // A beam size of 0 would wrap the index m_beamSize - 1 that advance uses to find the last kept
    // beam.
    if (beamSize < 1 || beamSize > kMaxBeamSize) {
        throw COMMON::VmsInvalidParameterException("CtcDecoderState: the beam size " + std::to_string(beamSize) +
                                                   " is outside 1 to " + std::to_string(kMaxBeamSize) + ".");
    }
    // Without a candidate no beam is ever extended; outside (0, 1] the cumulative
    // cut keeps no label (or NaN keeps them all).
    if (cutoffTopN < 1) {
        throw COMMON::VmsInvalidParameterException("CtcDecoderState: the cutoff top-N 0 is below 1.");
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(cutoffProb > 0.0 && cutoffProb <= 1.0)) {
        std::ostringstream value;
        value << cutoffProb;
        throw COMMON::VmsInvalidParameterException("CtcDecoderState: the cutoff probability " + value.str() +
                                                   " is outside (0, 1].");
    }
    // advance reads frame[m_blankLabel] unchecked; this check, with its check of the frame size,
    // keeps that read in range.
    if (m_blankLabel >= m_vocabulary.size()) {
        throw COMMON::VmsInvalidParameterException("CtcDecoderState: the blank label " + std::to_string(blankLabel) +
                                                   " is outside the vocabulary of " +
                                                   std::to_string(m_vocabulary.size()) + " labels.");
    }
    // A label indexes both the vocabulary and the scorer's character list, so the two must have
    // the same length.
    if (m_scorer && m_scorer->charList().size() != m_vocabulary.size()) {
        throw COMMON::VmsInvalidParameterException(
            "CtcDecoderState: the scorer's alphabet has " + std::to_string(m_scorer->charList().size()) +
            " labels, the vocabulary " + std::to_string(m_vocabulary.size()) + ".");
    }
    const auto space = std::find(m_vocabulary.begin(), m_vocabulary.end(), " ");
    if (space != m_vocabulary.end()) m_spaceLabel = static_cast<int>(space - m_vocabulary.begin());

    // The empty prefix starts with probability 1, log 0, as if a blank had just ended it. The
    // first label is therefore extended by its own log-probability alone.
    m_root.blankPrev = 0.0f;
    m_root.score = 0.0f;
    m_prefixes.push_back(&m_root);

    // Only word models restrict the spelling. Nodes made below the root inherit its dictionary
    // pointer and matcher, so m_dictionary has to stay in place for as long as the tree grows.
    if (m_scorer && !m_scorer->characterBased() && m_scorer->dictionary() != nullptr) {
        m_dictionary = std::make_unique<Dictionary>(*m_scorer->dictionary());
        m_root.attachDictionary(m_dictionary.get());
        m_root.shareMatcher(std::make_shared<DictionaryMatcher>(m_dictionary->fst));
    }
}

CtcDecoderState::~CtcDecoderState() = default;

// Checks the whole block before the first frame touches the tree, so a block with a wrong shape or
// a bad value leaves the search where it was. An empty block changes nothing.
void CtcDecoderState::advance(const std::vector<std::vector<double>>& probsSeq) {
    constexpr double largest = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < probsSeq.size(); ++i) {
        const std::vector<double>& frame = probsSeq[i];
        if (frame.size() != m_vocabulary.size()) {
            throw COMMON::VmsInvalidParameterException(
                "The shape of probs_seq does not match with the shape of the vocabulary");
        }
        // NaN would pass every comparison of the search and come out as a NaN score;
        // -infinity is log 0 and a valid log-probability.
        for (const double value : frame) {
            // NaN fails each of these comparisons and plus infinity exceeds the largest double, so
            // both are refused in either mode. Minus infinity passes only as log input.
            const bool valid = m_logInput ? value <= largest : (value >= 0.0 && value <= largest);
            if (valid) continue;
            std::ostringstream text;
            text << "CtcDecoderState::advance: frame " << i << " holds " << value << ", which is not a "
                 << (m_logInput ? "log-probability." : "probability.");
            throw COMMON::VmsInvalidParameterException(text.str());
        }
    }
    const bool boosting = m_wordBoost && !m_wordBoost->isEmpty();
    for (const auto& frame : probsSeq) {
        bool fullBeam = false;
        float minCutoff = kLogZero;
        if (m_scorer) {
            const std::size_t k = std::min(m_beamSize, m_prefixes.size());
            // Trimming at the end of a frame leaves the beams unordered. The early exit in the
            // extension loop needs them in descending score order.
            std::sort(m_prefixes.begin(), m_prefixes.begin() + static_cast<std::ptrdiff_t>(k), compareByScore);
            const double blank = frame[m_blankLabel];
            const float blankLog = static_cast<float>(m_logInput ? blank : std::log(blank));
            // The bar is the weakest beam's score after a blank, less a positive beta. With a
            // blank of -0.1, a weakest score of -5 and beta 1 it is -6.1: a label of -4 still
            // extends a beam at -2, giving -6, but not one at -2.5. A blank probability of 0 makes
            // the bar minus infinity, which cuts nothing.
            minCutoff = static_cast<float>(static_cast<double>(blankLog + m_prefixes[k - 1]->score) -
                                           std::max(m_scorer->beta(), 0.0));
            // While the beam has free places, even a weak extension can still take one, so the bar
            // applies only to a full beam.
            fullBeam = k == m_beamSize;
        }

        const std::vector<Candidate> candidates = pruneLogProbs(frame, m_cutoffProb, m_cutoffTopN, m_logInput);
        float best = kLowestBoostReference;
        if (boosting) {
            for (const auto& candidate : candidates) best = std::max(best, candidate.second);
        }

        // Children made in this frame enter the tree but not m_prefixes, so they are not extended
        // a second time by the same frame.
        const std::size_t beams = std::min(m_beamSize, m_prefixes.size());
        for (const auto& [labelIndex, p] : candidates) {
            const int c = static_cast<int>(labelIndex);
            for (std::size_t j = 0; j < beams; ++j) {
                PrefixNode* prefix = m_prefixes[j];
                // The beams are sorted, so each one after this would miss the bar as well.
                if (fullBeam && minCutoff > p + prefix->score) break;
                if (labelIndex == m_blankLabel) {
                    // A blank leaves the text as it is. Both ways the prefix could have ended,
                    // combined in score, now end in a blank.
                    prefix->blankCur = logAdd(prefix->blankCur, p + prefix->score);
                    continue;
                }
                // The same label again without a blank between collapses into the same prefix, so
                // only the mass that ended in that label carries over.
                if (c == prefix->label) prefix->nonBlankCur = logAdd(prefix->nonBlankCur, p + prefix->nonBlankPrev);
                PrefixNode* next = prefix->getOrCreateChild(c, m_timeStep, p, true);
                // Null means that no dictionary word goes on with this label from here.
                if (next == nullptr) continue;
                // Refreshed from the prefix on each extension, before boostScore is handed the
                // child.
                next->boost = prefix->boost;
                next->phrase = prefix->phrase;
                next->boostedBefore = prefix->boostedBefore;

                float value;
                if (c == prefix->label) {
                    // A doubled letter needs a blank between its halves. From "hel" to "hell" only
                    // the paths that ended in a blank count; the others stay in "hel" through the
                    // repeat case above.
                    value = prefix->blankPrev > kLogZero ? p + prefix->blankPrev : kLogZero;
                } else {
                    value = p + prefix->score;
                }
                if (boosting) {
                    const double b = m_wordBoost->boostScore(*this, *next, best, p);
                    value = static_cast<float>(static_cast<double>(value) + b);
                    next->boost = static_cast<float>(b);
                }
                // A word model scores a word once the space after it arrives, so it looks at
                // prefix, which ends in that word. A character model scores each new label, so it
                // looks at next.
                if (m_scorer && (c == m_spaceLabel || m_scorer->characterBased())) {
                    // The term depends only on the labels along the path, which stay fixed for a
                    // node, so it is computed once and reused in later frames.
                    if (!next->hasLanguageModelTerm) {
                        next->languageModelTerm =
                            m_scorer->lastNgramLogProb(m_scorer->characterBased() ? next : prefix);
                        next->hasLanguageModelTerm = true;
                    }
                    const double logProb = next->languageModelTerm;
                    const float weighted =
                        static_cast<float>(logProb * m_scorer->alpha() + static_cast<double>(value));
                    value = static_cast<float>(static_cast<double>(weighted) + m_scorer->beta());
                }
                // Added rather than assigned, since the child may be a live beam itself and have
                // gained mass in this frame by repeating its own label.
                next->nonBlankCur = logAdd(next->nonBlankCur, value);
            }
        }

        m_prefixes.clear();
        // Turns the current scores into the previous ones, recomputes each total and appends the
        // live nodes, new children included. The list must be empty before the call.
        m_lastStepNodes = m_root.advanceAndCollect(m_prefixes);

        if (m_prefixes.size() >= m_beamSize) {
            // Brings the best m_beamSize nodes to the front without sorting them. With a beam of 3
            // and 5 nodes, those at positions 3 and 4 are detached.
            std::nth_element(m_prefixes.begin(), m_prefixes.begin() + static_cast<std::ptrdiff_t>(m_beamSize - 1),
                             m_prefixes.end(), compareByScore);
            for (std::size_t i = m_beamSize; i < m_prefixes.size(); ++i) PrefixNode::detach(m_prefixes[i]);
            // Detaching may have freed the nodes behind these pointers, so they must go before
            // anything reads the list again.
            m_prefixes.resize(m_beamSize);
        }
        // Runs on across calls, so time steps count from the start of the stream and not of the
        // block.
        ++m_timeStep;
    }
}

// Sorts a copy of the beam list and writes only approxLogProb into the nodes, so the search scores
// stay intact for the next advance.
std::vector<DecoderOutput> CtcDecoderState::topBeams() {
    std::vector<PrefixNode*> beams = m_prefixes;
    const std::size_t count = std::min(m_beamSize, beams.size());
    for (std::size_t i = 0; i < count; ++i) {
        PrefixNode* beam = beams[i];
        float finalScore = beam->score;
        // The last word has no space after it yet, so the search has not scored it. The root and
        // beams ending in a space have nothing outstanding.
        if (m_scorer && !m_scorer->characterBased() && beam->label != beam->rootLabel &&
            beam->label != m_spaceLabel) {
            const float weighted =
                static_cast<float>(m_scorer->lastNgramLogProb(beam) * m_scorer->alpha());
            finalScore += static_cast<float>(static_cast<double>(weighted) + m_scorer->beta());
        } else if (m_scorer && m_scorer->characterBased()) {
            // The approximation below takes out the whole sentence's probability, its end
            // included, which a character model's search never added: without this term
            // every beam that stops inside a word would gain what its improbable end costs.
            finalScore += static_cast<float>(m_scorer->sentenceEndLogProb(beam) * m_scorer->alpha());
        }
        double approximate = finalScore;
        if (m_scorer) {
            std::vector<int> labels;
            std::vector<int> timesteps;
            std::vector<bool> marks;
            beam->fullPath(labels, timesteps, marks);
            const std::vector<std::string> words = m_scorer->labelsToWords(labels);
            approximate -= static_cast<double>(labels.size()) * m_scorer->beta();
            approximate -= m_scorer->sentenceLogProb(words) * m_scorer->alpha();
        }
        beam->approxLogProb = static_cast<float>(approximate);
    }
    // The order follows the search score, not approxLogProb, so the reported scores need not be
    // monotonic.
    std::sort(beams.begin(), beams.begin() + static_cast<std::ptrdiff_t>(count), compareByScore);

    std::vector<DecoderOutput> outputs;
    outputs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        DecoderOutput output;
        // The sign is flipped, so a smaller value is better: -2.5 is reported as 2.5.
        output.score = -static_cast<double>(beams[i]->approxLogProb);
        beams[i]->fullPath(output.tokens, output.timesteps, output.marks);
        outputs.push_back(std::move(output));
    }
    return outputs;
}

// Feeds block i to state i, one after the other, and fills results[i] only where its flag is set;
// the other entries stay empty. States beyond the number of blocks are ignored. If a block throws,
// the states before it have already advanced.
std::vector<std::vector<DecoderOutput>> CtcDecoderState::decodeBatch(
    const std::vector<std::vector<std::vector<double>>>& blocks, std::size_t numProcesses,
    const std::vector<CtcDecoderState*>& states, const std::vector<bool>& decodeFlags) {
    if (numProcesses == 0) throw COMMON::VmsInvalidParameterException("num_processes must be nonnegative!");
    if (states.size() < blocks.size() || decodeFlags.size() < blocks.size()) {
        throw COMMON::VmsInvalidParameterException(
            "CtcDecoderState::decodeBatch: fewer states or decode flags than blocks");
    }
    std::vector<std::vector<DecoderOutput>> results(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (states[i] == nullptr) {
            throw COMMON::VmsInvalidParameterException("CtcDecoderState::decodeBatch: no state for a block");
        }
        states[i]->advance(blocks[i]);
        if (decodeFlags[i]) results[i] = states[i]->topBeams();
    }
    return results;
}

}  // namespace NIVRA::CTC
