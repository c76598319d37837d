/*
 * Merges neighbouring words flagged as boosted into the custom vocabulary phrases they spell.
 * mergeCustomVocabularyWords collects each unbroken run of boosted words and hands it to
 * resolveBoostedRun, which looks up the joined text as a whole and otherwise searches it for the
 * phrases it contains, longer ones first. A merged phrase has its key as text, can carry the
 * mapped value as hotword, and covers the frames of the words it replaces. Words that are not
 * boosted pass through unchanged and in place.
 */
#include "nivra-asr-processor/CustomVocabularyMerging.h"

#include <algorithm>
#include <cctype>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"

namespace NIVRA::ASR {

namespace {

// A character of a word in the sense of a regular-expression word boundary.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The boundary test of "\b" at position at of text.
bool isWordBoundary(const std::string& text, std::size_t at) {
    const bool before = at > 0 && isWordCharacter(text[at - 1]);
    const bool after = at < text.size() && isWordCharacter(text[at]);
    return before != after;
}

// The key as literal characters between two word boundaries; user text is never
// turned into a pattern.
bool containsWholeWord(const std::string& text, const std::string& key) {
    if (key.empty()) return false;
    // Advancing by one character tries overlapping hits too. "art" in "smart art" is rejected at
    // 2, where 'm' and 'a' are both word characters, and accepted at 6.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (isWordBoundary(text, at) && isWordBoundary(text, at + key.size())) return true;
    }
    return false;
}

FrameWordTs mergedWord(const std::vector<FrameWordTs>& run, std::size_t first, std::size_t last, std::string text,
                       std::string hotword) {
    FrameWordTs word;
    word.text = std::move(text);
    word.hotword = std::move(hotword);
    word.startFrame = run[first].startFrame;
    word.endFrame = run[last].endFrame;
    word.confidence = run[first].confidence;
    // The merged word is only as certain as its weakest part: 0.9 and 0.6 give 0.6.
    for (std::size_t i = first; i <= last; ++i) word.confidence = std::min(word.confidence, run[i].confidence);
    word.boosted = true;
    return word;
}

}  // namespace

// A word made up only of '#' adds just a separator, so the result can hold fewer words than the
// list; resolveBoostedRun checks for that.
std::string joinWordTexts(const std::vector<FrameWordTs>& words) {
    std::string joined;
    for (const FrameWordTs& word : words) {
        std::string text = word.text;
        removeChars(text, "#");
        joined += SPACE + text;
    }
    removeAllOccurrences(joined, WORD_START_MARK);
    trim(joined);
    return joined;
}

std::vector<std::string> findMatchingPhrases(const std::string& text, const std::map<std::string, std::string>& phrases) {
    std::vector<std::string> keys;
    for (const auto& entry : phrases) {
        if (containsWholeWord(text, entry.first)) keys.push_back(entry.first);
    }
    // Longer keys first, so that "new york city" claims its words before "new york" can. The
    // stable sort leaves keys of equal length in map order.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return keys;
}

std::vector<std::vector<std::uint64_t>> findWordSequence(const std::string& text, const std::string& phrase) {
    const std::vector<std::string> words = split(text);
    const std::vector<std::string> wanted = split(phrase);
    std::vector<std::vector<std::uint64_t>> found;
    if (wanted.empty() || wanted.size() > words.size()) return found;
    // Moves one word at a time, so occurrences may overlap: "a a" in "a a a" gives {0, 1} and {1,
    // 2}.
    for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
        if (!std::equal(wanted.begin(), wanted.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
        std::vector<std::uint64_t> indices;
        for (std::size_t j = 0; j < wanted.size(); ++j) indices.push_back(i + j);
        found.push_back(std::move(indices));
    }
    return found;
}

std::vector<PhraseSpan> matchPhraseSpans(const std::vector<std::string>& keys, const std::string& text,
                                         const std::map<std::string, std::string>& phrases) {
    std::string current = text;
    std::vector<std::string> words = split(text);
    std::vector<PhraseSpan> spans;
    for (const std::string& key : keys) {
        if (current.find(key) == std::string::npos) continue;
        const auto value = phrases.find(key);
        for (const auto& indices : findWordSequence(current, key)) {
            spans.push_back({indices, value != phrases.end() ? value->second : key, key});
            // Claimed words become a placeholder instead of being erased, which keeps later
            // indices valid. In "new york city in new york" the longest key takes 0 to 2, "new
            // york" then finds 4 and 5, and word 3 is added below as a span of its own.
            for (const std::uint64_t index : indices) {
                if (index < words.size()) words[index] = AT_SIGN;
            }
        }
        current.clear();
        for (const std::string& word : words) current += word + SPACE;
    }
    if (spans.empty()) return spans;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != AT_SIGN) spans.push_back({{i}, words[i], words[i]});
    }
    // Spans were collected key by key; sorting on the last word index restores the order of the
    // text.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const PhraseSpan& a, const PhraseSpan& b) { return a.wordIndices.back() < b.wordIndices.back(); });
    return spans;
}

void resolveBoostedRun(const std::vector<FrameWordTs>& run, const std::map<std::string, std::string>& phrases,
                       std::vector<FrameWordTs>& result) {
    if (run.empty()) return;
    const std::string joined = joinWordTexts(run);
    // An exact hit needs no word positions, so it also works when the joined text and the run
    // differ in word count.
    if (const auto whole = phrases.find(joined); whole != phrases.end()) {
        result.push_back(mergedWord(run, 0, run.size() - 1, joined, whole->second));
        return;
    }
    // Spans index the words of the joined text; they are the run's words only when
    // every run word gave exactly one of them. Otherwise the run stays as it is.
    const std::vector<std::string> keys = findMatchingPhrases(joined, phrases);
    const std::vector<PhraseSpan> spans =
        keys.empty() || split(joined).size() != run.size() ? std::vector<PhraseSpan>{}
                                                           : matchPhraseSpans(keys, joined, phrases);
    if (spans.empty()) {
        // The original words go back, with any marks that joinWordTexts removed still in their
        // text.
        result.insert(result.end(), run.begin(), run.end());
        return;
    }
    for (const PhraseSpan& span : spans) {
        const auto first = static_cast<std::size_t>(span.wordIndices.front());
        const auto last = static_cast<std::size_t>(span.wordIndices.back());
        result.push_back(mergedWord(run, first, last, span.key, span.value != span.key ? span.value : std::string()));
    }
}

std::vector<FrameWordTs> mergeCustomVocabularyWords(const std::vector<FrameWordTs>& words,
                                                    const std::map<std::string, std::string>& phrases) {
    std::vector<FrameWordTs> result;
    result.reserve(words.size());
    std::vector<FrameWordTs> run;
    for (const FrameWordTs& word : words) {
        if (word.boosted) {
            run.push_back(word);
            continue;
        }
        // The run is flushed before the ordinary word so that order is kept; an empty run adds
        // nothing.
        resolveBoostedRun(run, phrases, result);
        run.clear();
        result.push_back(word);
    }
    // Covers a run that reaches the end of the list.
    resolveBoostedRun(run, phrases, result);
    return result;
}

}  // namespace NIVRA::ASR
