#pragma once
// Speakers on words: every recognised word of a diarized stream gets the speaker of
// the turn it shares the most time with; a word that no turn covers gets the speaker
// of the nearer neighbouring turn.
//
// Threading: free functions without state, called on the speech processor's thread
// at the end of a stream.
#include <cstddef>
#include <string>
#include <vector>

#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

// One speaker name per word. labels are in time order and do not overlap; empty
// labels throw COMMON::VmsInvalidParameterException.
std::vector<std::string> alignWordsWithSpeakersWithMaxOverlap(const std::vector<WordTs>& words,
                                                              const std::vector<SpeakerTurn>& labels);

// The turn of overlapLines (all overlapping the word) sharing the longest time with
// it; the earlier turn on equal times, so a word that only touches its turns gets
// the first one's speaker.
SpeakerTurn getMaxOverlap(const WordTs& word, const std::vector<SpeakerTurn>& overlapLines);

// Whether the closed ranges overlap; a range whose start lies after its end throws
// COMMON::VmsInvalidRangeException.
bool rangesOverlap(double aStart, double aEnd, double bStart, double bEnd);

// Gives each listed word, which no turn covers, the speaker of the nearer of the
// turns before and after it (the later one on equal gaps).
void replaceNoneSpeakers(const std::vector<WordTs>& words, const std::vector<std::size_t>& nonePositions,
                         const std::vector<SpeakerTurn>& labels, std::vector<std::string>& speakers);

}  // namespace NIVRA::ASR
