#pragma once
// The last text stage of a stream: capitals after sentence ends, paragraph breaks
// at long pauses and before long sentences after transition phrases, removal of
// short, poorly recognised paragraphs, and of fake speakers (labels that only ever
// hold short turns). A paragraph break is a '\n' at the end of its last word.
//
// Threading: filled once with the processor and read-only afterwards; beautify
// keeps no state between calls and runs on the processor's thread.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/SpeakerSegment.h"
#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

class Beautification {
public:
    explicit Beautification(const BeautificationCfg& cfg);

    // threshold: the pause in seconds above which a paragraph ends. An empty segment
    // list selects whole-text mode. Both lists are edited in place. A turn outside the
    // words is refused with VmsInvalidParameterException before any change.
    void beautify(float threshold, std::vector<WordTs>& words, std::vector<SpeakerSegment>& segments) const;

    static void insertParagraphBreaks(std::vector<WordTs>& words, float threshold);
    void insertTransitionParagraphBreaks(std::uint64_t first, std::uint64_t last, std::vector<WordTs>& words) const;
    static std::vector<std::uint64_t> findTransitionPositions(const std::vector<WordTs>& words, std::uint64_t first,
                                                              std::uint64_t last,
                                                              const std::vector<std::string>& phrases);
    static bool matchesPhraseAt(const std::string& phrase, const std::vector<WordTs>& words, std::uint64_t from,
                                std::uint64_t last, std::uint64_t& matched);
    std::uint64_t removeLowConfidenceParagraphs(std::uint64_t first, std::uint64_t last,
                                                std::vector<WordTs>& words) const;
    bool isConfidentRun(const std::vector<WordTs>& words, std::uint64_t first, std::uint64_t last) const;
    static double geometricMeanConfidence(const std::vector<WordTs>& words, std::uint64_t first, std::uint64_t last);
    static void removeWords(std::uint64_t first, std::uint64_t last, std::vector<WordTs>& words);
    static void removeFakeSpeakers(const std::unordered_map<std::string, bool>& speakers,
                                   std::vector<SpeakerSegment>& segments, std::vector<WordTs>& words);
    void removeLowConfidenceInSegments(std::vector<SpeakerSegment>& segments, std::vector<WordTs>& words) const;
    // Shifts the word indices of segments [from, to) down by count.
    static void updateSpeakers(std::vector<SpeakerSegment>::iterator from, std::vector<SpeakerSegment>::iterator to,
                               std::uint64_t count);

private:
    BeautificationCfg cfg;
};

}  // namespace NIVRA::ASR
