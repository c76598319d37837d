/*
 * Joins runs of single characters that stand as separate words into one upper-case word, so that
 * "b", "m", "w" becomes "BMW". concatLetters walks the words once, folds the right neighbour into
 * the current word and erases that neighbour's slot from every vector in use, which keeps them
 * aligned. The same joining is then applied inside the text of the current word, whose parts may
 * be separated by spaces.
 */
#include "nivra-asr-processor/LettersConcater.h"

#include <algorithm>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "text/nivra_asrlettersconcater";

// The size is in bytes after punctuation is dropped, so "b." and "5" qualify, while a letter
// stored as several UTF-8 bytes does not.
bool single(const std::string& text) { return withoutPunctuation(text).size() == 1; }

// Joins spelled letters among the space-separated parts of one word.
void joinLettersInText(std::string& text) {
    std::vector<std::string> parts = split(text);
    bool inJoin = false;
    bool changed = false;
    for (std::size_t k = 0; k < parts.size();) {
        // After the first join the left part is longer than one character, so inJoin replaces its
        // length test: "b m w" goes to "BM w" and then to "BMW".
        const bool qualifies = k + 1 < parts.size() && (inJoin || single(parts[k])) && single(parts[k + 1]);
        // A plain "a" before a letter stays a word of its own: "a b c" gives "a BC".
        if (qualifies && parts[k] == "a") {
            ++k;
        } else if (qualifies) {
            parts[k] = toUpper(withoutPunctuation(parts[k]) + parts[k + 1]);
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k + 1));
            inJoin = true;
            changed = true;
        } else {
            inJoin = false;
            ++k;
        }
    }
    if (changed)
        text = join(parts, " ");
}

}  // namespace

void concatLetters(std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags, std::vector<bool>& isProperNouns,
                   std::vector<std::string>& speakerTags, std::vector<std::string>& mergedSemioticLabels) {
    if (!isProperNouns.empty() && isProperNouns.size() != pcTags.size())
        COMMON::handleAssert("isProperNouns size should be equal to pcTags size.", kSourceFile, __LINE__,
                             "concatLetters");
    const std::size_t n = wordTs.size();
    if (pcTags.size() != n || (!speakerTags.empty() && speakerTags.size() != n) ||
        (!mergedSemioticLabels.empty() && mergedSemioticLabels.size() != n))
        throw COMMON::VmsInvalidParameterException(
            "concatLetters: " + std::to_string(n) + " words with " + std::to_string(pcTags.size()) + " tags, " +
            std::to_string(speakerTags.size()) + " speakers and " + std::to_string(mergedSemioticLabels.size()) +
            " labels");
    if (wordTs.empty())
        return;

    bool joining = false;
    for (std::size_t h = 0; h < wordTs.size();) {
        // A word that already has a hotword is not joined, and neither are letters from two
        // speakers.
        const bool pair = h + 1 < wordTs.size() && wordTs[h].hotword.empty() && wordTs[h + 1].hotword.empty() &&
                          (joining || single(wordTs[h].text)) && single(wordTs[h + 1].text) &&
                          (speakerTags.empty() || speakerTags[h] == speakerTags[h + 1]);
        // Here the tag must agree too: an "a" tagged 'L' is passed over, while one with another
        // tag can start a joined word.
        if (pair && wordTs[h].text == "a" && pcTags[h].capitalisation == 'L') {
            ++h;
            continue;
        }
        if (pair) {
            WordTs& word = wordTs[h];
            const WordTs& next = wordTs[h + 1];
            // next refers to a slot of wordTs, so everything needed from it is read before the
            // erase below. The joined word keeps its own start and takes the later end, the later
            // punctuation and the lower confidence: 0.9 and 0.6 give 0.6.
            word.text = toUpper(withoutPunctuation(word.text) + next.text);
            word.end = next.end;
            word.confidence = std::min(word.confidence, next.confidence);
            pcTags[h] = {pcTags[h + 1].punctuation, 'U'};
            const auto absorbed = static_cast<std::ptrdiff_t>(h + 1);
            if (!isProperNouns.empty()) {
                isProperNouns[h] = isProperNouns[h + 1];
                isProperNouns.erase(isProperNouns.begin() + absorbed);
            }
            wordTs.erase(wordTs.begin() + absorbed);
            pcTags.erase(pcTags.begin() + absorbed);
            if (!mergedSemioticLabels.empty())
                mergedSemioticLabels.erase(mergedSemioticLabels.begin() + absorbed);
            if (!speakerTags.empty())
                speakerTags.erase(speakerTags.begin() + absorbed);
        }
        joinLettersInText(wordTs[h].text);
        // After a join h stays in place, so the longer word can absorb the next letter as well.
        joining = pair;
        if (!pair)
            ++h;
    }
}

}  // namespace NIVRA::ASR
