#include "nivra-asr-processor/RepetitionsRemover.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "text/nivra_asrrepetitionsremover";
// Longest first, so a repeated phrase is tried as a whole before its parts. A repeated phrase of
// more than five words is not looked for.
constexpr std::array<std::size_t, 5> kPhraseLengths{5, 4, 3, 2, 1};
constexpr std::array<std::string_view, 7> kPronouns{"i", "you", "he", "she", "it", "we", "they"};
constexpr std::array<std::string_view, 6> kContractionSuffixes{"re", "m", "ll", "d", "ve", "s"};

// previousWord keeps its punctuation, so a sentence end can be seen on it, while nextWord has
// none. Both stay empty unless allI or allA is set.
struct RepetitionContext {
    std::string previousWord;
    std::string nextWord;
    bool allI = false;
    bool allA = false;
};

template <typename Table>
bool contains(const Table& table, const std::string& text) {
    return std::find(table.begin(), table.end(), text) != table.end();
}

std::string lowerWithoutComma(const std::string& word) { return toLower(withoutTrailingComma(word)); }

// One or two digits count directly, and longer numbers must be in the table. An empty text, or a
// lone comma, also passes, because all_of is true for an empty range.
bool isNumberWord(const std::string& word) {
    const std::string t = lowerWithoutComma(word);
    if (t.size() < 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return contains(CARDINAL_WORDS, t);
}

// Removes one closing mark of any kind, where withoutTrailingComma is for commas only.
std::string withoutTrailingMark(const std::string& word) {
    if (!word.empty() && isPunctuationMark(word.back()))
        return word.substr(0, word.size() - 1);
    return word;
}

// B repeats A: the first occurrence may lose a comma, the second a comma, a full
// stop or a question mark.
bool checkRepeatedPhrase(const std::vector<std::string>& snapshot, std::size_t v, std::size_t w) {
    // Word k of the first occurrence is compared with the word w places later, so the caller must
    // ensure v + 2 * w does not exceed the size. "yes, yes." matches, but "yes. yes" does not, as
    // the full stop stays on the first word.
    for (std::size_t k = 0; k < w; ++k)
        if (lowerWithoutComma(snapshot[v + k]) != toLower(withoutTrailingMark(snapshot[v + w + k])))
            return false;
    return true;
}

// What the candidates of one call read around themselves, built once: the word
// texts as the call found them, without punctuation, and the runs of equal words,
// so that no candidate walks a run (a stream of one repeated word would cost the
// square of its length).
struct Snapshot {
    explicit Snapshot(const std::vector<WordTs>& words) {
        const std::size_t n = words.size();
        texts.reserve(n);
        clean.reserve(n);
        for (const WordTs& word : words) {
            texts.push_back(word.text);
            clean.push_back(withoutPunctuation(word.text));
        }
        runStart.resize(n);
        // For the texts x x y x this gives 0 0 2 3: each word copies the start already found for
        // its equal neighbour.
        for (std::size_t i = 0; i < n; ++i)
            runStart[i] = i > 0 && texts[i - 1] == texts[i] ? runStart[i - 1] : i;
        nextDifferentClean.resize(n);
        // Filled from the back, because each entry may copy the one after it. For x x y x the
        // result is 2 2 3 4, where 4 is the count and means that no different word follows.
        for (std::size_t i = n; i-- > 0;)
            nextDifferentClean[i] = i + 1 == n || clean[i + 1] != clean[i] ? i + 1 : nextDifferentClean[i + 1];
    }

    std::vector<std::string> texts;
    std::vector<std::string> clean;
    // The first word of the run of equal texts that holds word i.
    std::vector<std::size_t> runStart;
    // The first word after i whose clean text differs from word i's, or the count.
    std::vector<std::size_t> nextDifferentClean;
};

// The nearest word before v that differs from it; with allA the first "A" met is
// passed over and a second one is the result.
std::string findPreviousDistinctWord(const Snapshot& snapshot, std::size_t v, bool allA) {
    const std::vector<std::string>& texts = snapshot.texts;
    bool passedA = false;
    for (std::size_t i = v; i > 0;) {
        const std::size_t k = i - 1;
        if (allA && texts[k] == "A") {
            if (passedA)
                return texts[k];
            passedA = true;
            i = k;
            continue;
        }
        // Texts are compared with their punctuation, and the result keeps it, so "x," is distinct
        // from "x".
        if (texts[k] != texts[v])
            return texts[k];
        // Word k repeats word v, and so does the rest of its run.
        i = snapshot.runStart[k];
    }
    return {};
}

// Describes the words from v up to end, which cover both occurrences. Neighbours are looked up
// only when all of these are "I" or "a", the one case in which the surroundings decide.
RepetitionContext getRepetitionContext(const Snapshot& snapshot, std::size_t v, std::size_t end) {
    const std::vector<std::string>& clean = snapshot.clean;
    RepetitionContext context;
    context.allI = std::all_of(clean.begin() + static_cast<std::ptrdiff_t>(v),
                               clean.begin() + static_cast<std::ptrdiff_t>(end),
                               [](const std::string& x) { return x == "i" || x == "I"; });
    // Only the first word may be a capital "A", as at the start of a sentence: "A a" qualifies and
    // "a A" does not.
    context.allA = (clean[v] == "A" || clean[v] == "a") &&
                   std::all_of(clean.begin() + static_cast<std::ptrdiff_t>(v + 1),
                               clean.begin() + static_cast<std::ptrdiff_t>(end),
                               [](const std::string& x) { return x == "a"; });
    if (!context.allI && !context.allA)
        return context;
    context.previousWord = findPreviousDistinctWord(snapshot, v, context.allA);
    const std::size_t next = snapshot.nextDifferentClean[end - 1];
    if (next < clean.size())
        context.nextWord = clean[next];
    return context;
}

// True keeps both occurrences: spelled letters, numbers, or a lone "a"/"I" that is
// part of a spelled sequence.
bool isSpelledLettersOrNumbers(const std::vector<std::string>& snapshot, std::size_t v, std::size_t w,
                               const RepetitionContext& context, const char* lastChar) {
    const auto first = snapshot.begin() + static_cast<std::ptrdiff_t>(v);
    const auto last = first + static_cast<std::ptrdiff_t>(w);
    // "5 5" may be two digits of one number, so both are kept.
    if (std::all_of(first, last, isNumberWord))
        return true;
    // A word of more than one byte means an ordinary phrase, which may be folded.
    if (std::any_of(first, last, [](const std::string& x) { return withoutTrailingComma(x).size() > 1; }))
        return false;
    const std::string f = lowerWithoutComma(*first);
    // What remains are single characters. Anything other than a phrase made of the same "a" or "i"
    // throughout is taken as spelling, so "b b" stays.
    if (std::any_of(first, last, [&f](const std::string& x) {
            const std::string t = lowerWithoutComma(x);
            return (t != "a" && t != "i") || t != f;
        }))
        return true;
    if (!context.allI && !context.allA)
        return true;
    const std::string& previous = context.previousWord;
    // A sentence end before the repetition cuts it off from the word in front. Otherwise "b a a"
    // is kept because of the single letter, and "see A a dog" because of the capital in
    // mid-sentence, while "see a a dog" can be folded.
    if (!previous.empty() && !isSentenceEndMark(previous.back())) {
        if (lowerWithoutComma(previous).size() == 1)
            return true;
        if (context.allA && withoutTrailingComma(*first) == "A")
            return true;
    }
    // A single letter after the repetition also marks spelling: "a a b" is kept. In "a a. b" the
    // full stop separates the letter, so it no longer counts.
    return !context.nextWord.empty() && (lastChar == nullptr || !isSentenceEndMark(*lastChar)) &&
           withoutPunctuation(context.nextWord).size() == 1;
}

void checkParts(bool ok, const char* message) {
    if (!ok)
        COMMON::handleAssert(message, kSourceFile, __LINE__, "checkRepeatedPronounsWithApostrophe");
}

// "I I'm", "we we're": a pronoun repeated as its own contraction.
bool checkRepeatedPronounsWithApostrophe(const std::vector<std::string>& snapshot, std::size_t v, std::size_t end) {
    std::vector<std::string> range;
    for (std::size_t i = v; i < end; ++i)
        range.push_back(withoutTrailingComma(snapshot[i]));
    // Without an apostrophe in either occurrence this is a plain repetition, which
    // checkRepeatedPhrase handles.
    if (std::none_of(range.begin(), range.end(), [](const std::string& x) { return x.find('\'') != std::string::npos; }))
        return false;
    const std::string P = toLower(range.front());
    if (!contains(kPronouns, P))
        return false;
    checkParts(!split(range.front(), '\'').empty(), "splitParts should not be empty");
    std::string currentSuffix;
    for (const std::string& x : range) {
        const std::vector<std::string> parts = split(x, '\'');
        checkParts(!parts.empty(), "parts should not be empty");
        if (parts.size() >= 2) {
            const std::string& suffix = parts.back();
            if (currentSuffix.empty()) {
                if (!contains(kContractionSuffixes, suffix))
                    return false;
                currentSuffix = suffix;
            } else if (suffix != currentSuffix) {
                return false;
            }
        } else if (!currentSuffix.empty()) {
            return false;
        }
        if (toLower(parts.front()) != P)
            return false;
    }
    return true;
}

// The survivor keeps the capitalisation of the first word and the ending of the second. For
// pronouns the second text is used with the first one's initial, so "We" and "we're" give "We're".
std::string mergeRepeatedWordText(std::string first, std::string second, bool pronounRepetition) {
    if (pronounRepetition) {
        if (!second.empty() && !first.empty())
            second.front() = first.front();
        return second;
    }
    // "Yes," and "yes." give "Yes.", because the closing mark belongs to the last occurrence.
    // Without such a mark only a comma is dropped, so "Yes," and "yes" give "Yes".
    if (!second.empty() && isPunctuationMark(second.back())) {
        removePunctuation(first);
        first.push_back(second.back());
        return first;
    }
    return withoutTrailingComma(first);
}

}  // namespace

// Works in place. wordTs and pcTags must have equal sizes, and each other vector is either empty,
// meaning not in use, or of that same size. The size checks come before the first change to the
// data.
void removeRepetitions(std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags, std::vector<bool>& isProperNouns,
                       std::vector<std::string>& speakerTags, std::vector<std::string>& mergedSemioticLabels) {
    const std::size_t n = wordTs.size();
    if (pcTags.size() != n || (!speakerTags.empty() && speakerTags.size() != n) ||
        (!mergedSemioticLabels.empty() && mergedSemioticLabels.size() != n)) {
        throw COMMON::VmsInvalidParameterException(
            "wordTs.size() and pcTags.size() should be equal, speakerTags.size() should be 0 or wordTs.size(), and "
            "mergedSemioticLabels.size() should be 0 or wordTs.size(), but\n\twordTs.size()               = " +
            std::to_string(n) + "\n\tpcTags.size()               = " + std::to_string(pcTags.size()) +
            "\n\tspeakerTags.size()          = " + std::to_string(speakerTags.size()) +
            "\n\tmergedSemioticLabels.size() = " + std::to_string(mergedSemioticLabels.size()));
    }
    if (!isProperNouns.empty() && isProperNouns.size() != pcTags.size())
        COMMON::handleAssert("isProperNouns size should be equal to pcTags size.", kSourceFile, __LINE__,
                             "removeRepetitions");
    if (n == 0)
        return;

    // Matching reads these texts while merged texts are written to wordTs, so an earlier fold
    // cannot alter what counts as a repetition later on.
    const Snapshot taken(wordTs);
    const std::vector<std::string>& snapshot = taken.texts;

    std::vector<std::size_t> filteredIndices;
    std::size_t v = 0;
    // In "the the the cat" v moves from 0 to 1 to 2 by folding. Index 2 is then kept, and v
    // reaches 3, the last word, which ends the loop.
    while (n > 1 && v + 1 < n) {
        bool removed = false;
        for (const std::size_t w : kPhraseLengths) {
            const std::size_t end = v + 2 * w;
            if (end > n)
                continue;
            const RepetitionContext context = getRepetitionContext(taken, v, end);
            const bool pronounRepetition = checkRepeatedPronounsWithApostrophe(snapshot, v, end);
            bool sameSpeaker = true;
            // Without speaker tags the loop body does not run and the words count as coming from
            // one speaker.
            for (std::size_t i = v; i < end && !speakerTags.empty(); ++i)
                sameSpeaker = sameSpeaker && speakerTags[i] == speakerTags[v];
            const bool repeated = checkRepeatedPhrase(snapshot, v, w);
            const std::string& lastText = wordTs[end - 1].text;
            // This points into wordTs, so it is valid only until the text is replaced by the merge
            // below.
            const char* lastChar = lastText.empty() ? nullptr : &lastText.back();
            const bool exception = isSpelledLettersOrNumbers(snapshot, v, w, context, lastChar);
            // Only the first occurrence is examined: each of its words must be tagged with a comma
            // or 'O'. A stronger mark inside it means that the repeat is a new sentence.
            bool pauseFree = true;
            for (std::size_t i = v; i < v + w; ++i)
                pauseFree = pauseFree && (pcTags[i].punctuation == ',' || pcTags[i].punctuation == 'O');
            // A pronoun repeated as its contraction needs no equal texts and ignores the pause and
            // spelling tests, but it must still come from one speaker.
            if (!(((repeated && pauseFree && !exception) || pronounRepetition) && sameSpeaker))
                continue;

            // Only the first word of the phrase is merged, and the other words of the second
            // occurrence stand as they are. The survivor starts where the first occurrence started
            // and keeps its own end, so its time span covers both. Its speaker is already the
            // same.
            const std::size_t d = v + w;
            wordTs[d].text = mergeRepeatedWordText(wordTs[v].text, wordTs[d].text, pronounRepetition);
            wordTs[d].start = wordTs[v].start;
            pcTags[d].capitalisation = pcTags[v].capitalisation;
            if (!isProperNouns.empty())
                isProperNouns[d] = isProperNouns[v];
            // Moving on without recording an index is what drops words v to d - 1. The search
            // restarts at d with the longest phrase, so a third occurrence is folded as well.
            v = d;
            removed = true;
            break;
        }
        if (!removed) {
            filteredIndices.push_back(v);
            ++v;
        }
    }
    // The loop stops with v on the last word, since a fold needs a whole second occurrence and
    // cannot move past it. That word is still to be recorded, also when it is the only one.
    filteredIndices.push_back(n - 1);
    if (filteredIndices.size() > n)
        COMMON::handleAssert("filteredIndices.size() should be at most wordsCount", kSourceFile, __LINE__,
                             "removeRepetitions");

    std::size_t index = 0;
    for (const std::size_t k : filteredIndices) {
        // Indices rise, so k is never below index and no slot is read after being overwritten.
        // Words before the first removal are already in place and need no copy.
        if (k != index) {
            wordTs[index] = wordTs[k];
            pcTags[index] = pcTags[k];
            if (!isProperNouns.empty())
                isProperNouns[index] = isProperNouns[k];
            if (!speakerTags.empty())
                speakerTags[index] = speakerTags[k];
            if (!mergedSemioticLabels.empty())
                mergedSemioticLabels[index] = mergedSemioticLabels[k];
        }
        ++index;
    }
    if (index != filteredIndices.size())
        COMMON::handleAssert("index should be equal to filteredIndices.size()", kSourceFile, __LINE__,
                             "removeRepetitions");
    const std::size_t size = filteredIndices.size();
    // The slots past the kept words hold leftovers of the compaction. Optional vectors that came
    // in empty must stay empty, so they are not resized.
    wordTs.resize(size);
    pcTags.resize(size);
    if (!isProperNouns.empty())
        isProperNouns.resize(size);
    if (!speakerTags.empty())
        speakerTags.resize(size);
    if (!mergedSemioticLabels.empty())
        mergedSemioticLabels.resize(size);
}

}  // namespace NIVRA::ASR
