/*
 * Turns a recognised word list into readable paragraphs and drops words that are probably noise,
 * editing the words and speaker turns in place. The entry point checks the turns, capitalises
 * sentence starts, then adds line breaks at long pauses and ahead of some long sentences. Those
 * breaks then delimit the paragraphs whose confidence decides whether they stay. With turns given,
 * speakers who never talk at length are removed before that last step. Turns hold inclusive
 * indices into the word list, so a removal has to shift the turns behind it, which relies on them
 * being ordered and not overlapping.
 */
#include "nivra-asr-processor/Beautification.h"

#include <cmath>

#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "text/nivra_asrbeautification";

void logInfo(const std::string& message) { COMMON::Logger::getInstance().log(COMMON::Logger::Level::Info, message); }

}  // namespace

Beautification::Beautification(const BeautificationCfg& cfg) : cfg(cfg) {}

void Beautification::beautify(float threshold, std::vector<WordTs>& words,
                              std::vector<SpeakerSegment>& segments) const {
    // Checked before anything is edited, so a bad turn leaves the input unchanged. With an empty
    // word list, any turn at all fails here instead of reaching the early return below.
    for (const SpeakerSegment& segment : segments)
        if (segment.startWordIndex > segment.endWordIndex || segment.endWordIndex >= words.size())
            throw COMMON::VmsInvalidParameterException("Beautification::beautify: a turn of words " +
                                                       std::to_string(segment.startWordIndex) + " to " +
                                                       std::to_string(segment.endWordIndex) + " is not inside the " +
                                                       std::to_string(words.size()) + " words.");
    if (words.empty())
        return;
    // Has to precede the transition step, which recognises a sentence by its upper-case start and
    // compares phrases case-sensitively. The first word of the text is left as it is.
    for (std::size_t i = 1; i < words.size(); ++i)
        if (endsSentence(words[i - 1].text))
            capitalizeFirstLetter(words[i].text);
    insertParagraphBreaks(words, threshold);

    // Without turns, the whole text is handled as a single range.
    if (segments.empty()) {
        const std::uint64_t last = words.size() - 1;
        insertTransitionParagraphBreaks(0, last, words);
        const std::uint64_t removed = removeLowConfidenceParagraphs(0, last, words);
        if (removed != 0)
            logInfo("For the whole text " + std::to_string(removed) + " words have been removed");
        return;
    }

    std::unordered_map<std::string, bool> speakers;
    for (const SpeakerSegment& segment : segments) {
        // A new speaker starts as false, and one turn above the limit is enough to make the
        // speaker real for good. With a limit of 3, a turn of words 10 to 13 counts 4 and
        // qualifies.
        bool& real = speakers[segment.speaker];
        real = real || segment.endWordIndex - segment.startWordIndex + 1 > cfg.fakeSpeakerMaxWordsCount;
        insertTransitionParagraphBreaks(segment.startWordIndex, segment.endWordIndex, words);
    }
    // Needs the finished map, since a later turn can still prove a speaker real. The
    // low-confidence pass then works on indices already shifted by this one.
    removeFakeSpeakers(speakers, segments, words);
    removeLowConfidenceInSegments(segments, words);
}

void Beautification::insertParagraphBreaks(std::vector<WordTs>& words, float threshold) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto gap = static_cast<float>(words[i].start - words[i - 1].end);
        // A pause exactly equal to the threshold makes no break.
        if (!(gap > threshold))
            continue;
        // The sentence end goes in before the line break, so that the break stays last in the
        // text, where the paragraph scan looks for it.
        ensureSentenceEnd(words[i - 1].text);
        appendLineBreak(words[i - 1].text);
        capitalizeFirstLetter(words[i].text);
    }
}

// Breaks the range before a sentence of at least M words once K or more transition phrases have
// begun ahead of it since the previous such break. Does nothing for a single-word range or when M
// is below 2.
void Beautification::insertTransitionParagraphBreaks(std::uint64_t first, std::uint64_t last,
                                                     std::vector<WordTs>& words) const {
    const std::uint64_t M = cfg.fullyQualifiedSentenceMinWordsCount;
    const std::uint64_t K = cfg.fullyQualifiedSentenceMinCountToSplitSentence;
    if (!(last < words.size() && first < last && M >= 2))
        return;
    std::vector<std::uint64_t> starts;
    std::uint64_t cur = first;
    std::uint64_t count = 1;
    bool prevEnds = endsSentence(words[first].text);
    for (std::uint64_t i = first + 1; i <= last; ++i) {
        const bool newSentence = prevEnds && startsWithUpper(words[i].text);
        if (!newSentence && i < last) {
            ++count;
        } else {
            // The last word closes the final sentence. It is added to the count here because the
            // branch above leaves it out.
            if (i == last && !prevEnds)
                ++count;
            if (count >= M)
                starts.push_back(cur);
            cur = i;
            count = 1;
        }
        prevEnds = endsSentence(words[i].text);
    }

    std::vector<std::uint64_t> positions = findTransitionPositions(words, first, last, cfg.transitionWords);
    // With K = 2, phrases at 4, 9 and 15 and long sentences at 9 and 15, only one phrase lies
    // before 9, so nothing happens. Two lie before 15, so word 14 gets the break and 4 and 9 are
    // used up, while 15 counts towards the next break.
    for (const std::uint64_t d : starts) {
        std::size_t k = 0;
        while (k < positions.size() && positions[k] < d)
            ++k;
        if (k >= K && d > 0) {
            appendLineBreak(words[d - 1].text);
            positions.erase(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
}

// Returns, in ascending order, the indices where a phrase directly follows a sentence end. The
// first word of the range is never reported, as its predecessor lies outside.
std::vector<std::uint64_t> Beautification::findTransitionPositions(const std::vector<WordTs>& words,
                                                                   std::uint64_t first, std::uint64_t last,
                                                                   const std::vector<std::string>& phrases) {
    std::vector<std::uint64_t> positions;
    if (last >= words.size() || first >= last || words.empty() || phrases.empty())
        return positions;
    std::uint64_t a = first;
    do {
        if (!endsSentence(words[a].text)) {
            ++a;
            continue;
        }
        std::uint64_t matched = 0;
        for (const std::string& phrase : phrases) {
            matched = 0;
            if (matchesPhraseAt(phrase, words, a + 1, last, matched)) {
                positions.push_back(a + 1);
                break;
            }
        }
        // Lands on the last matched word, so a phrase that itself ends a sentence is still
        // examined: from 4, a two-word match at 5 and 6 moves to 6. The minimum step of 1 keeps
        // the loop advancing.
        a += matched > 0 ? matched : 1;
    } while (a < last);
    return positions;
}

bool Beautification::matchesPhraseAt(const std::string& phrase, const std::vector<WordTs>& words, std::uint64_t from,
                                     std::uint64_t last, std::uint64_t& matched) {
    matched = 0;
    if (last >= words.size() || from > last || phrase.empty())
        return false;
    const std::vector<std::string> parts = split(phrase);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (from + k > last)
            return false;
        const std::string& text = words[from + k].text;
        // One trailing punctuation mark is ignored, so "However," matches "However".
        const bool same = !text.empty() && (text == parts[k] || (isPunctuationMark(text.back()) &&
                                                                 text.substr(0, text.size() - 1) == parts[k]));
        if (!same)
            return false;
        ++matched;
    }
    return true;
}

// Judges the paragraphs of an inclusive range and returns how many words it erased; the caller
// must adjust its own indices by that number.
std::uint64_t Beautification::removeLowConfidenceParagraphs(std::uint64_t first, std::uint64_t last,
                                                            std::vector<WordTs>& words) const {
    if (last < first)
        return 0;
    std::uint64_t d = first;
    std::uint64_t i = first;
    std::uint64_t removed = 0;
    while (i <= last) {
        if (!endsWithLineBreak(words[i].text)) {
            ++i;
            continue;
        }
        if (isConfidentRun(words, d, i)) {
            d = i + 1;
            i = i + 1;
            continue;
        }
        removeWords(d, i, words);
        const std::uint64_t h = i - d + 1;
        removed += h;
        // True only when the range began at word 0 and nothing is left of it: with last = 4 and h
        // = 5 the unsigned subtraction below would wrap.
        if (last < h)
            return removed;
        last -= h;
        // The following paragraph has moved into the erased place, so scanning resumes at d.
        i = d;
    }
    // Covers the words after the final line break. If the range ended with a break, d is already
    // past last.
    if (d <= last && !isConfidentRun(words, d, last)) {
        removeWords(d, last, words);
        removed += last - d + 1;
    }
    return removed;
}

// Long runs pass on length alone; shorter ones need a mean strictly above the threshold.
// Confidences 0.9 and 0.4 give the square root of 0.36, about 0.6, which fails a threshold of 0.7.
bool Beautification::isConfidentRun(const std::vector<WordTs>& words, std::uint64_t first, std::uint64_t last) const {
    if (last < first)
        throw COMMON::VmsInvalidParameterException("The end index is less than the start index.");
    if (last - first + 1 >= cfg.wordsNumberThreshold)
        return true;
    return geometricMeanConfidence(words, first, last) > static_cast<double>(cfg.confidenceGeometricMeanThreshold);
}

double Beautification::geometricMeanConfidence(const std::vector<WordTs>& words, std::uint64_t first,
                                               std::uint64_t last) {
    if (first >= words.size() || last >= words.size())
        throw COMMON::VmsInvalidParameterException("Invalid start and end indexes.");
    double product = 1.0;
    for (std::uint64_t i = first; i <= last; ++i)
        product *= words[i].confidence;
    return std::pow(product, 1.0 / static_cast<double>(last - first + 1));
}

void Beautification::removeWords(std::uint64_t first, std::uint64_t last, std::vector<WordTs>& words) {
    if (!(first <= last && last < words.size()))
        throw COMMON::VmsInvalidParameterException("Invalid indexes have been provided.");
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(first), words.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

void Beautification::removeFakeSpeakers(const std::unordered_map<std::string, bool>& speakers,
                                        std::vector<SpeakerSegment>& segments, std::vector<WordTs>& words) {
    for (auto it = segments.begin(); it != segments.end();) {
        if (speakers.at(it->speaker)) {
            ++it;
            continue;
        }
        removeWords(it->startWordIndex, it->endWordIndex, words);
        const std::uint64_t count = it->endWordIndex - it->startWordIndex + 1;
        logInfo("For the " + it->speaker + " " + std::to_string(count) + " words have been removed as a fake speaker words");
        // Turns behind the erased one move left: removing 5 to 6 turns 7 to 12 into 5 to 10. This
        // must precede the erase, which invalidates the iterator.
        updateSpeakers(it + 1, segments.end(), count);
        it = segments.erase(it);
    }
}

void Beautification::removeLowConfidenceInSegments(std::vector<SpeakerSegment>& segments,
                                                   std::vector<WordTs>& words) const {
    for (auto it = segments.begin(); it != segments.end();) {
        const std::uint64_t removed = removeLowConfidenceParagraphs(it->startWordIndex, it->endWordIndex, words);
        if (removed == 0) {
            ++it;
            continue;
        }
        updateSpeakers(it + 1, segments.end(), removed);
        logInfo("For the " + it->speaker + " " + std::to_string(removed) + " words have been removed");
        // Compares with the old end index, so a turn that lost all its words is dropped. Otherwise
        // only its end moves, since the removed words lay inside it.
        if (removed == it->endWordIndex - it->startWordIndex + 1) {
            it = segments.erase(it);
        } else {
            it->endWordIndex -= removed;
            ++it;
        }
    }
}

// Indices are unsigned, so one smaller than count would wrap on subtraction. Ordered, separate
// turns cannot get there, because the removed words all lie before them.
void Beautification::updateSpeakers(std::vector<SpeakerSegment>::iterator from,
                                    std::vector<SpeakerSegment>::iterator to, std::uint64_t count) {
    for (auto it = from; it != to; ++it) {
        if (it->startWordIndex < count)
            COMMON::handleAssert("The start word index is less than the removed words", kSourceFile, __LINE__,
                                 "updateSpeakers");
        if (it->endWordIndex < count)
            COMMON::handleAssert("The end word index is less than the removed words", kSourceFile, __LINE__,
                                 "updateSpeakers");
        it->startWordIndex -= count;
        it->endWordIndex -= count;
    }
}

}  // namespace NIVRA::ASR
