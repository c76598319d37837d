/*
 * Deletes listed filler words from a transcript held as parallel vectors of words, tags and
 * optional speakers, where one index means the same word in each. A deleted word hands its capital
 * to the word after it and its sentence end mark to the word before it. The combined entry point
 * runs this pass first and then, on request, the repetition pass over the same vectors.
 */
#include "nivra-asr-processor/FillerWordsRemover.h"

#include <algorithm>
#include <cctype>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/RepetitionsRemover.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "nivra_asrutils";

}  // namespace

void removeFillerWords(const std::vector<std::string>& fillers, std::vector<WordTs>& words, std::vector<PcTag>& tags,
                       std::vector<std::string>& speakers) {
    if (words.size() != tags.size())
        COMMON::handleAssert("removeFillerWords: alignedWords size and pcTags size should be equal", kSourceFile,
                             __LINE__, "removeFillerWords");
    if (!speakers.empty() && speakers.size() != words.size())
        throw COMMON::VmsInvalidParameterException("removeFillerWords: " + std::to_string(words.size()) +
                                                   " words with " + std::to_string(speakers.size()) + " speakers");
    // Walking from the end means that an erase at f shifts only words already handled. It also
    // lets a mark travel back through several fillers: "yes um uh." first becomes "yes um." and
    // then "yes.".
    for (std::size_t f = words.size(); f-- > 0;) {
        const std::string& text = words[f].text;
        if (text.empty())
            continue;
        const char ch = text.back();
        std::string key = text;
        if (isPunctuationMark(ch))
            key.pop_back();
        // Only the word is lower-cased, so a list entry matches only if it is itself written in
        // lower case.
        if (std::find(fillers.begin(), fillers.end(), toLower(key)) == fillers.end())
            continue;
        if (!key.empty() && std::isupper(static_cast<unsigned char>(key.front())) != 0 && f + 1 < words.size())
            capitalizeFirstLetter(words[f + 1].text);
        if (isSentenceEndMark(ch) && f > 0) {
            std::string& previous = words[f - 1].text;
            if (!previous.empty() && !isSentenceEndMark(previous.back())) {
                if (previous.back() == ',')
                    previous.back() = ch;
                else
                    previous.push_back(ch);
            }
        }
        const auto at = static_cast<std::ptrdiff_t>(f);
        words.erase(words.begin() + at);
        tags.erase(tags.begin() + at);
        if (!speakers.empty())
            speakers.erase(speakers.begin() + at);
    }
}

void removeFillerWordsAndRepetitions(const std::vector<std::string>& fillers, bool removeRepeated,
                                     std::vector<WordTs>& words, std::vector<PcTag>& tags,
                                     std::vector<std::string>& speakers) {
    // Fillers go first because they can separate a repeated word: "the um the" becomes "the the",
    // which the next pass can then fold.
    removeFillerWords(fillers, words, tags, speakers);
    if (!removeRepeated)
        return;
    // An empty vector tells removeRepetitions that this kind of data is not in use.
    std::vector<bool> noFlags;
    std::vector<std::string> noLabels;
    removeRepetitions(words, tags, noFlags, speakers, noLabels);
}

}  // namespace NIVRA::ASR
