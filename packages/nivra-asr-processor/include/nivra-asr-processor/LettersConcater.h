#pragma once
// Joins letters spelled one by one into one upper-case word: "b b c" becomes
// "BBC", "j. f. k." becomes "JFK.", also inside a word that holds spaces.
//
// Threading: free function without state; runs on the processor's thread.
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

// The five lists run in parallel; isProperNouns, speakerTags and
// mergedSemioticLabels may be empty. isProperNouns of another size than pcTags
// fails the assertion; tags or speakers that do not run with the words are refused
// with VmsInvalidParameterException, both before any change.
void concatLetters(std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags, std::vector<bool>& isProperNouns,
                   std::vector<std::string>& speakerTags, std::vector<std::string>& mergedSemioticLabels);

}  // namespace NIVRA::ASR
