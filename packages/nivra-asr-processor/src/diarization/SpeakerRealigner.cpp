/*
 * Corrects word-level speaker labels by one of two independent methods. realignWordsWithLm asks
 * the language model whether a sentence break fits better before or after a word at a speaker
 * change and moves that word to the neighbouring speaker accordingly. realignWordsWithPc needs no
 * language model: it votes within each run of words that ends in a boundary mark. Words and
 * speakers are parallel sequences, and neither method changes their length.
 */
#include "nivra-asr-processor/SpeakerRealigner.h"

#include <algorithm>
#include <map>

#include "ctc-decoder/Scorer.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

std::string joinAroundBoundary(const std::vector<std::string>& texts, std::size_t first, std::size_t split,
                               std::size_t end, const std::string& endOfSentence, const std::string& beginOfSentence) {
    std::string text;
    for (std::size_t i = first; i < split; ++i) {
        if (i > first)
            text += ' ';
        text += texts[i];
    }
    text += ' ';
    text += endOfSentence;
    text += ' ';
    text += beginOfSentence;
    text += ' ';
    for (std::size_t i = split; i < end; ++i) {
        text += ' ';
        text += texts[i];
    }
    return text;
}

SpeakerRealigner::SpeakerRealigner(std::uint64_t minNumberOfWords, std::uint64_t maxNumberOfWords, const char* blob,
                                   std::size_t blobSize, float logprobDiffThreshold)
    : m_minNumberOfWords(minNumberOfWords),
      m_maxNumberOfWords(maxNumberOfWords),
      m_logprobDiffThreshold(logprobDiffThreshold) {
    // At least 1 keeps orig[i - 1] and orig[i + 1] inside the vector in realignWordsWithLm.
    if (minNumberOfWords == 0)
        throw COMMON::VmsInvalidParameterException("minNumberOfWords must be at least 1");
    m_languageModel = std::make_unique<CTC::KenlmLanguageModel>(blob, blobSize);
}

SpeakerRealigner::~SpeakerRealigner() = default;

void SpeakerRealigner::realignWordsWithLm(const std::vector<WordTs>& words, std::vector<std::string>& speakers) const {
    if (words.size() != speakers.size())
        throw COMMON::VmsInvalidParameterException("wordsTs and speakers have different sizes");
    const std::size_t n = words.size();
    std::vector<std::string> texts;
    texts.reserve(n);
    for (const WordTs& word : words)
        texts.push_back(word.text);
    // Decisions read this snapshot, so a word moved earlier in the loop does not shift the
    // boundaries seen by later words.
    const std::vector<std::string> orig(speakers);
    // Set when the previous examined word went to the following speaker, so that the
    // next one cannot be handed back past it.
    bool handedForward = false;
    for (std::size_t i = 0; i < n; ++i) {
        // With a minimum of 1 and 5 words, only indexes 2 and 3 are examined.
        if (!(m_minNumberOfWords < i && i + m_minNumberOfWords < n))
            continue;
        if (orig[i - 1] == orig[i] && orig[i] == orig[i + 1])
            continue;
        const std::size_t left = std::min<std::uint64_t>(m_maxNumberOfWords, i);
        const std::size_t right = std::min<std::uint64_t>(m_maxNumberOfWords, n - i);
        // split is the first word after the break: i puts word i into the second sentence, i + 1
        // into the first. Both scores cover the same words, so they are comparable.
        const auto score = [&](std::size_t split) {
            return m_languageModel->scoreSentence(
                joinAroundBoundary(texts, i - left, split, i + right, m_endOfSentence, m_beginOfSentence));
        };
        const float before = score(i);
        const float after = score(i + 1);
        // Scores of -10 before and -12 after with a threshold of 1 give the word to the next
        // speaker; a difference within the threshold leaves it.
        if (before - after > m_logprobDiffThreshold) {
            speakers[i] = orig[i + 1];
            handedForward = true;
        } else {
            if (after - before > m_logprobDiffThreshold && !handedForward)
                speakers[i] = orig[i - 1];
            handedForward = false;
        }
    }
}

std::vector<std::string> SpeakerRealigner::realignWordsWithPc(const std::vector<PcTag>& pcTags,
                                                              const std::vector<std::string>& speakers) const {
    if (pcTags.size() != speakers.size())
        throw COMMON::VmsInvalidParameterException("pcTags and speakers have different sizes");
    std::vector<std::string> result;
    result.reserve(speakers.size());
    const auto appendRun = [&](std::size_t begin, std::size_t end) {
        std::map<std::string, std::size_t> counts;
        for (std::size_t i = begin; i < end; ++i)
            ++counts[speakers[i]];
        std::size_t minCount = end - begin;
        std::size_t maxCount = 0;
        const std::string* leading = nullptr;
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t count = counts[speakers[i]];
            minCount = std::min(minCount, count);
            if (count > maxCount) {
                maxCount = count;
                leading = &speakers[i];
            }
        }
        // 7 A, 2 B and 1 C words give 70 > 60 and a rarest count of 1, so all ten become A; 6 A
        // and 4 B fail both tests and stay.
        const std::size_t length = end - begin;
        // The leading speaker holds more than 60% of the run and the rarest speaker at most two words.
        if (minCount <= 2 && maxCount * 10 > length * 6)
            result.insert(result.end(), length, *leading);
        else
            result.insert(result.end(), speakers.begin() + begin, speakers.begin() + end);
    };
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < pcTags.size(); ++i) {
        // The word carrying the mark closes its own run, hence the i + 1.
        if (m_boundaryMarks.count(pcTags[i].punctuation) != 0) {
            appendRun(runStart, i + 1);
            runStart = i + 1;
        }
    }
    // Words after the last mark form a final run, without which result would be shorter than
    // speakers.
    if (runStart < pcTags.size())
        appendRun(runStart, pcTags.size());
    return result;
}

}  // namespace NIVRA::ASR
