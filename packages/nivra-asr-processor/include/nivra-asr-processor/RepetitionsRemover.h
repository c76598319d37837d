#pragma once
// Removes stutters and repeated phrases from one stream's words ("the the dog",
// "I think I think so", "I I'm going"), keeping the later occurrence, which takes
// over the start, the case and the text of the earlier one's first word.
//
// Threading: free function without state; runs on the processor's thread.
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

// The five lists run in parallel; isProperNouns, speakerTags and
// mergedSemioticLabels may be empty and stay so. pcTags must hold one tag per word,
// the two string lists none or one per word, else VmsInvalidParameterException
// before any change; isProperNouns of another size than pcTags fails the assertion.
void removeRepetitions(std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags, std::vector<bool>& isProperNouns,
                       std::vector<std::string>& speakerTags, std::vector<std::string>& mergedSemioticLabels);

}  // namespace NIVRA::ASR
