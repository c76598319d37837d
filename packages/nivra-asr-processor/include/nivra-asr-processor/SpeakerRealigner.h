#pragma once
// Corrects the speakers of words at speaker changes: with a sentence language model
// that judges on which side of a word the sentence boundary reads better, or with
// the transcript's punctuation, which hands a clause nearly held by one speaker
// wholly to that speaker.
//
// Threading: built once by the speech processor; realignment calls do not change it
// and run on the processor's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::CTC {
class KenlmLanguageModel;
}

namespace NIVRA::ASR {

class SpeakerRealigner {
public:
    // blob holds the binary sentence model ("diarLm"). A minNumberOfWords of 0 is
    // refused with COMMON::VmsInvalidParameterException: every examined word reads
    // its neighbours on both sides.
    SpeakerRealigner(std::uint64_t minNumberOfWords, std::uint64_t maxNumberOfWords, const char* blob,
                     std::size_t blobSize, float logprobDiffThreshold);
    ~SpeakerRealigner();
    SpeakerRealigner(const SpeakerRealigner&) = delete;
    SpeakerRealigner& operator=(const SpeakerRealigner&) = delete;

    // In place; the sizes must agree (COMMON::VmsInvalidParameterException otherwise).
    void realignWordsWithLm(const std::vector<WordTs>& words, std::vector<std::string>& speakers) const;
    // A new speaker vector; the sizes must agree.
    std::vector<std::string> realignWordsWithPc(const std::vector<PcTag>& pcTags,
                                                const std::vector<std::string>& speakers) const;

private:
    std::uint64_t m_minNumberOfWords;
    std::uint64_t m_maxNumberOfWords;
    std::string m_endOfSentence = "</s>";
    std::string m_beginOfSentence = "<s>";
    float m_logprobDiffThreshold;
    std::unordered_set<char> m_boundaryMarks{'.', '?', ','};
    std::unique_ptr<CTC::KenlmLanguageModel> m_languageModel;
};

// texts[first, split) joined by spaces, then " " + endOfSentence + " " +
// beginOfSentence + " ", then " " + text for every one of texts[split, end). The
// doubled space before the right-hand words is an empty token, which the model skips.
std::string joinAroundBoundary(const std::vector<std::string>& texts, std::size_t first, std::size_t split,
                               std::size_t end, const std::string& endOfSentence, const std::string& beginOfSentence);

}  // namespace NIVRA::ASR
