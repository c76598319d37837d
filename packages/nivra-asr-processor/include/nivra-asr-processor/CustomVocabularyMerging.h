#pragma once
// Rewrites each run of boosted words of one decoding pass so that a recognised
// custom phrase becomes one word whose hotword is the user's spelling. phrases
// maps phrases as the recogniser spells them to the lines as the user wrote them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

struct PhraseSpan {
    std::vector<std::uint64_t> wordIndices;
    std::string value;
    std::string key;
};

std::vector<FrameWordTs> mergeCustomVocabularyWords(const std::vector<FrameWordTs>& words,
                                                    const std::map<std::string, std::string>& phrases);
void resolveBoostedRun(const std::vector<FrameWordTs>& run, const std::map<std::string, std::string>& phrases,
                       std::vector<FrameWordTs>& result);
// The texts, each after one space, without '#' and the word-start mark, trimmed.
std::string joinWordTexts(const std::vector<FrameWordTs>& words);
// The keys found in text as whole words (matched literally), longest first.
std::vector<std::string> findMatchingPhrases(const std::string& text, const std::map<std::string, std::string>& phrases);
std::vector<PhraseSpan> matchPhraseSpans(const std::vector<std::string>& keys, const std::string& text,
                                         const std::map<std::string, std::string>& phrases);
// Every position, overlapping ones included, where the phrase's words follow one another in text.
std::vector<std::vector<std::uint64_t>> findWordSequence(const std::string& text, const std::string& phrase);

}  // namespace NIVRA::ASR
