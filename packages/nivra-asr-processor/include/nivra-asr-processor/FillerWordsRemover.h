#pragma once
// Removes hesitation words ("um", "uh") from a stream's final transcript and mends
// the capital and the sentence end around each one; optionally removes
// repetitions afterwards.
//
// Threading: free functions without state; they run on the processor's thread.
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

// Tags must run with the words (else the assertion) and speakers be empty or run
// with them (else VmsInvalidParameterException), both before any change.
void removeFillerWords(const std::vector<std::string>& fillers, std::vector<WordTs>& words, std::vector<PcTag>& tags,
                       std::vector<std::string>& speakers);
void removeFillerWordsAndRepetitions(const std::vector<std::string>& fillers, bool removeRepeated,
                                     std::vector<WordTs>& words, std::vector<PcTag>& tags,
                                     std::vector<std::string>& speakers);

}  // namespace NIVRA::ASR
