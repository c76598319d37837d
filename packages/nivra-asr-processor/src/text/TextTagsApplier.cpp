/*
 * Turns recognised words into written text: punctuation and case, inverse text normalisation,
 * custom vocabulary, abbreviations, removal of repetitions and masking of personal data. apply
 * checks its lists and then runs the steps in a fixed order. With normalisation on, applyAllTags
 * walks the word range as alternating rewritten spans and gaps and appends the results to the
 * edited lists, correctAbbreviations shortens those, and apply copies them back. The edited lists
 * are members that hold the state of one call, so two calls must not share an object at the same
 * time. Entries at one index of the parallel lists belong to the same word, which is why erasures
 * go through all of them.
 */
#include "nivra-asr-processor/TextTagsApplier.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-asr-processor/LettersConcater.h"
#include "nivra-asr-processor/NamesGrouper.h"
#include "nivra-asr-processor/RepetitionsRemover.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/nivra_asrtexttagsapplier";
constexpr std::string_view kPunctuationMarks = ".,?";
const std::string kPlain = "PLAIN";
const std::string kMask = "MASK";

// The line is a parameter because __LINE__ in here would name this helper and not the place of the
// failed condition.
void check(bool condition, const char* message, int line, const char* function) {
    if (!condition)
        COMMON::handleAssert(message, kSourceFile, line, function);
}

// The cast matters for UTF-8 text: passing a negative char to the std::isdigit family is undefined
// behaviour.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The class other than "PLAIN" that first reaches the highest count, "MASK" when
// every class is "PLAIN".
std::string mostFrequentChangedClass(const std::vector<std::string>& labels) {
    std::unordered_map<std::string, std::size_t> counts;
    const std::string* leader = nullptr;
    std::size_t best = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] == kPlain)
            continue;
        const std::size_t count = ++counts[labels[i]];
        // The strict comparison keeps the class that got there first: DATE, TIME, TIME, DATE gives
        // TIME, which reaches two before DATE does.
        if (count > best) {
            best = count;
            leader = &labels[i];
        }
    }
    return leader != nullptr ? *leader : kMask;
}

std::vector<std::string> semioticClasses(const std::vector<WordItnTag>& tags, std::size_t first, std::size_t last) {
    std::vector<std::string> classes;
    // last is exclusive and must not be below first, or the unsigned difference wraps to a huge
    // size.
    classes.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        classes.push_back(tags[i].semioticClass);
    return classes;
}

// The swap mark at the end of a tag value: 0 moves the token to the start of its
// label run, 3 exchanges it with the next token; the others do nothing.
int swapOf(const std::string& text) {
    // The double marks are tested first, since a text ending in ">>" also ends in ">".
    if (endsWith(text, ">>"))
        return 1;
    if (endsWith(text, "<<"))
        return 0;
    if (endsWith(text, ">"))
        return 3;
    if (endsWith(text, "<"))
        return 2;
    return 4;
}

const std::regex& punctuationOnly() {
    // Matches a token made up of punctuation alone, with an optional underscore that opens a
    // group. The pattern is static because building a std::regex is costly.
    static const std::regex pattern("_?[,.?!:;`]+", std::regex::ECMAScript);
    return pattern;
}

const std::regex& trailingPunctuation() {
    // Matches a token that ends in punctuation, also when an underscore closing a group follows
    // the mark.
    static const std::regex pattern(".*[,.?!:;`]+_?$", std::regex::ECMAScript);
    return pattern;
}

// The output tokens of a gap span after the swap marks have moved them.
std::vector<std::string> applySwaps(const std::vector<std::string>& texts, const std::vector<int>& swaps,
                                    const std::vector<std::string>& labels) {
    // Only the texts move. swaps and labels keep their original order, so position i always reads
    // the mark and label of word i.
    std::vector<std::string> out = texts;
    std::int64_t runStart = -1;
    std::string previous;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(out.size()); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // An exchange asked for by the token before is done on arriving at the next position, so
        // such a mark on the last token has no effect.
        if (i > 0 && swaps[at - 1] == 3)
            std::swap(out[at - 1], out[at]);
        if (labels[at] != previous) {
            // Holds the index before the run's first token, -1 for a run that starts at 0; the
            // insertion below adds the one back.
            runStart = i - 1;
            previous = labels[at];
        }
        if (swaps[at] == 0) {
            std::string token = std::move(out[at]);
            // Taking the token out before putting it in keeps the length the same. In a run
            // starting at index 2, a mark at index 4 turns tokens 2, 3, 4 into the order 4, 2, 3.
            out.erase(out.begin() + i);
            out.insert(out.begin() + (runStart + 1), std::move(token));
        }
    }
    return out;
}

void checkSizes(bool ok, const std::string& what) {
    if (!ok)
        throw COMMON::VmsInvalidParameterException("TextTagsApplier::apply: " + what);
}

}  // namespace

// A stretch of words [startIndex, endIndex) that was either rewritten as a whole or lies between
// such rewrites. span has content only when isWfst is true.
struct TextTagsApplier::TagSpan {
    WfstSpanTs span;
    std::uint64_t startIndex = 0;
    std::uint64_t endIndex = 0;
    bool isWfst = false;
};

std::vector<WfstSpanTs> toWfstSpansTs(const std::vector<WfstSpan>& spans, const std::vector<WordTs>& words,
                                      std::int32_t offset, double frameDuration) {
    std::vector<WfstSpanTs> out;
    out.reserve(spans.size());
    for (const WfstSpan& span : spans) {
        // An empty span is refused as well, since the confidence below needs at least one word.
        if (span.startIndex >= span.endIndex || span.endIndex > words.size())
            throw COMMON::VmsInvalidParameterException("toWfstSpansTs: the span [" + std::to_string(span.startIndex) +
                                                       ", " + std::to_string(span.endIndex) +
                                                       ") is not inside the " + std::to_string(words.size()) +
                                                       " words.");
        double confidence = words[span.startIndex].confidence;
        // A span is as certain as its least certain word: 0.9, 0.6 and 0.8 give 0.6.
        for (std::uint64_t i = span.startIndex; i < span.endIndex; ++i)
            confidence = std::min(confidence, words[i].confidence);
        out.push_back({span.text, framesToSeconds(span.startFrame, offset, frameDuration),
                       framesToSeconds(span.endFrame, offset, frameDuration), confidence, {}, false,
                       span.startIndex, span.endIndex});
    }
    // Pushes overlapping spans later and keeps their length: [1.0, 2.0] and [1.5, 2.5] become
    // [1.0, 2.0] and [2.0, 3.0]. Going forward lets a moved span push the one after it.
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i - 1].end > out[i].start) {
            const double duration = out[i].end - out[i].start;
            out[i].start = out[i - 1].end;
            out[i].end = out[i].start + duration;
        }
    }
    return out;
}

void removeEmptyWords(std::vector<WordTs>& words, std::vector<PcTag>& tags, std::vector<bool>& isProperNouns,
                      std::vector<std::string>& speakerTags, std::vector<std::string>& semioticLabels) {
    // Runs from the back so that an erasure does not shift the words still to be visited. Words
    // that stay are trimmed in place too.
    for (std::size_t i = words.size(); i-- > 0;) {
        trim(words[i].text);
        if (!words[i].text.empty())
            continue;
        check(isProperNouns.size() == tags.size(), "isProperNouns size should be equal to pcTags size.", __LINE__,
              "removeEmptyWords");
        const auto at = static_cast<std::ptrdiff_t>(i);
        words.erase(words.begin() + at);
        // Without punctuation there are no tags or flags to keep in step.
        if (!tags.empty()) {
            tags.erase(tags.begin() + at);
            isProperNouns.erase(isProperNouns.begin() + at);
        }
        // An empty list means the words carry no speakers, so there is nothing to keep in step;
        // the same goes for the labels.
        if (!speakerTags.empty())
            speakerTags.erase(speakerTags.begin() + at);
        if (!semioticLabels.empty())
            semioticLabels.erase(semioticLabels.begin() + at);
    }
}

TextTagsApplier::TextTagsApplier(const IAsrConfigReader& reader, std::uint64_t itnSpanMaxLen, bool enablePc,
                                 bool enableItn, bool enableRepetitionRemoval, bool enablePiiFiltering,
                                 bool enableCustomNamesGrouping)
    : currencySigns{"$", "€", "£", "¥", "₽", "֏"},
      superscripts{"²", "³"},
      units{"m",   "v",    "mm/km²", "km/h", "kgf/cm²", "kl",   "kg",   "kwh", "dm³", "pb",  "h",   "mv",
            "m³",  "g",    "lm",     "ml",   "cc",      "μm",   "km²",  "mph", "ft",  "cm²", "m²",  "ms",
            "oz",  "km",   "gwh",    "ha",   "au",      "kb",   "mw",   "nm",  "gb",  "hp",  "mm",  "mi",
            "mi²", "ft²",  "°C",     "°F",   "amu",     "bar",  "cm",   "cwt", "db",  "dm",  "hz",  "kbps",
            "kcal", "khz", "kpa",    "kw",   "lb",      "lbs",  "mbps", "mg",  "mhz", "min", "mm²", "mol",
            "mpa", "pa",   "%",      "rad",  "rpm",     "tb",   "tj",   "tl",  "yd",  "yd²", "atm", "gl",
            "kn",  "kt",   "kv",     "mb",   "ps",      "zb",   "k",    "K"},
      itnSpanMaxLen(itnSpanMaxLen),
      enablePc(enablePc),
      enableItn(enableItn),
      enableRepetitionRemoval(enableRepetitionRemoval),
      enablePiiFiltering(enablePiiFiltering),
      enableCustomNamesGrouping(enableCustomNamesGrouping) {
    // The superscripts also count as units, so removeRedundantSpaces can attach a word that is
    // just "²" to the word before it.
    units.insert(units.end(), superscripts.begin(), superscripts.end());
    if (enablePc) {
        // Without punctuation this map stays empty, and applyCase then finds no special written
        // forms.
        const auto& words = reader.getPcSpecialWords();
        specialWords.insert(words.begin(), words.end());
    }
    if (enableItn) {
        for (const auto& [abbreviation, variants] : reader.getPcAbbs()) {
            // This is a size in bytes, which correctAbbreviations uses as the largest number of
            // words to join: a written form of three letters allows windows of up to three words.
            longestAbbreviationLength = std::max<std::uint64_t>(longestAbbreviationLength, abbreviation.size());
            for (const std::string& variant : variants) {
                // Keys are lower case and without spaces, so "U S B" is stored as "usb".
                // correctAbbreviations builds its lookup key the same way, and both must change
                // together. If two variants give one key, the later one wins.
                std::string key = toLower(variant);
                removeChars(key, " ");
                abbreviationVariants[key] = abbreviation;
            }
        }
    }
}

// Replaces the five lists together. apply passes empty ones, so that the words appended by
// applyAllTags do not follow those of an earlier call.
void TextTagsApplier::setEditedLists(std::vector<WordTs> words, std::vector<PcTag> tags,
                                     std::vector<bool> isProperNouns, std::vector<std::string> speakerTags,
                                     std::vector<std::string> semioticLabels) {
    editedWordTs = std::move(words);
    editedPcTags = std::move(tags);
    _editedIsProperNouns = std::move(isProperNouns);
    editedSpeakerTags = std::move(speakerTags);
    mergedSemioticLabels = std::move(semioticLabels);
}

void TextTagsApplier::capitalizeCalendarNames(const std::vector<WordTs>& wordTs, std::vector<WfstSpanTs>& wfstSpans,
                                              std::vector<PcTag>& pcTags) const {
    // For plain words only the tag changes here, whatever it was before; the letter itself changes
    // later, when applyCase reads the tag.
    for (std::size_t i = 0; i < wordTs.size() && i < pcTags.size(); ++i)
        if (isMonthName(wordTs[i].text) || isDayName(wordTs[i].text))
            pcTags[i].capitalisation = 'U';
    for (WfstSpanTs& span : wfstSpans) {
        // A rewritten span has its own text, which the tags of its words do not reach in full, so
        // its month and day names are capitalised directly.
        std::vector<std::string> parts = split(span.text);
        for (std::string& part : parts)
            if (isMonthName(part) || isDayName(part))
                capitalizeFirstLetter(part);
        span.text = join(parts, " ");
    }
}

void TextTagsApplier::applyHotwordsAndPc(std::vector<WordTs>& wordTs, const std::vector<PcTag>& pcTags) const {
    // Without punctuation the custom-vocabulary text goes in unchanged, and the other words keep
    // their case.
    if (!enablePc) {
        for (WordTs& word : wordTs)
            if (!word.hotword.empty())
                word.text = word.hotword;
        return;
    }
    check(wordTs.size() == pcTags.size(), "alignedWords size and pcTags size should be equal", __LINE__,
          "applyHotwordsAndPc");
    // The first word counts as a sentence start, so a custom-vocabulary word there gets a capital.
    bool afterSentenceEnd = true;
    for (std::size_t i = 0; i < wordTs.size(); ++i) {
        // Case goes before punctuation: applyCase may replace the whole text, which would drop a
        // mark added earlier.
        applyCase(pcTags[i].capitalisation, wordTs[i].hotword, wordTs[i].text, afterSentenceEnd);
        addPunctuation(pcTags[i].punctuation, wordTs[i].text, wordTs[i].hotword);
        afterSentenceEnd = isSentenceEndMark(pcTags[i].punctuation);
    }
}

void TextTagsApplier::applyCase(char caseChar, const std::string& hotword, std::string& text, bool capitalise) const {
    if (text.empty())
        return;
    // A custom-vocabulary text beats the case tag. The capitalise argument matters in this branch
    // alone; other words get a sentence capital through a 'U' tag.
    if (!hotword.empty()) {
        text = hotword;
        if (capitalise)
            capitalizeFirstLetter(text);
        return;
    }
    switch (caseChar) {
    case 'U':
        // A leading underscore opens a group of tokens to be joined, so the capital goes on the
        // character after it: "_main" becomes "_Main".
        if (text.front() != '_')
            text.front() = upper(text.front());
        else if (text.size() > 1)
            text[1] = upper(text[1]);
        return;
    case 'L':
        text = toLower(text);
        return;
    case 'A': {
        // The written form of a special word, also with one or two bytes of
        // punctuation after it, which then go.
        for (std::size_t cut = 0; cut <= 2; ++cut) {
            // The full text is looked up before the shortened ones. With "ios" as a key, "ios,"
            // fails at cut 0 and matches at cut 1. The size tests keep the subtraction from
            // wrapping on a text of one byte.
            const std::string key = cut == 2 && text.size() < 2 ? text : text.substr(0, text.size() - std::min(cut, text.size()));
            const auto found = specialWords.find(key);
            if (found != specialWords.end()) {
                text = found->second;
                return;
            }
        }
        // Upper-cases the word but not its possessive ending. Cutting two bytes means
        // POSSESSIVE_SUFFIX has to be two bytes long.
        if (endsWith(text, POSSESSIVE_SUFFIX))
            text = toUpper(text.substr(0, text.size() - 2)) + POSSESSIVE_SUFFIX;
        else
            text = toUpper(text);
        return;
    }
    default:
        return;
    }
}

void TextTagsApplier::addPunctuation(char mark, std::string& text, const std::string& hotword) {
    // 'O' means no mark. A custom-vocabulary text that brings its own final punctuation does not
    // get a second mark.
    if (text.empty() || mark == 'O' || endsWithPunctuation(hotword))
        return;
    // The underscore that closes a group must stay last, or applyTags would not see the end of the
    // group: "30_" with a full stop becomes "30._".
    if (text.back() == '_') {
        text.back() = mark;
        text.push_back('_');
    } else {
        text.push_back(mark);
    }
}

void TextTagsApplier::apply(const std::vector<WordItnTag>& wordItnTags, std::vector<WfstSpanTs>& wfstSpans,
                            std::vector<WordTs>& wordTs, std::vector<PcTag>& pcTags,
                            std::vector<std::string>& speakerTags) {
    const std::size_t n = wordTs.size();
    const std::string counts = "words " + std::to_string(n) + ", tags " + std::to_string(pcTags.size()) +
                               ", ITN tags " + std::to_string(wordItnTags.size()) + ", speakers " +
                               std::to_string(speakerTags.size());
    // The size and range checks come before the first change, so a call refused here leaves the
    // caller's lists as they were. Without punctuation the tag list may be empty or full length.
    checkSizes(pcTags.size() == n || (!enablePc && pcTags.empty()), "the lists do not run in parallel: " + counts);
    checkSizes(!enableItn || wordItnTags.size() == n, "the lists do not run in parallel: " + counts);
    checkSizes(speakerTags.empty() || speakerTags.size() == n, "the lists do not run in parallel: " + counts);
    for (const WfstSpanTs& span : wfstSpans)
        checkSizes(span.startIndex <= span.endIndex && span.endIndex <= n,
                   "a span [" + std::to_string(span.startIndex) + ", " + std::to_string(span.endIndex) +
                       ") is not inside the " + std::to_string(n) + " words");

    // One flag per tag: without punctuation there are none.
    std::vector<bool> isProperNouns(pcTags.size());
    // The flags are taken now because the steps below overwrite case tags with 'U' at sentence
    // starts, after which a name could not be told from a first word.
    for (std::size_t i = 0; i < pcTags.size(); ++i)
        isProperNouns[i] = pcTags[i].capitalisation != 'L';

    if (enableCustomNamesGrouping)
        NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(wordTs, pcTags);

    if (enablePc) {
        // A word after a sentence end gets a capital. 'A' is left alone, since 'U' would take away
        // its full upper case.
        for (std::size_t i = 0; i + 1 < pcTags.size(); ++i)
            if (isSentenceEndMark(pcTags[i].punctuation) && pcTags[i + 1].capitalisation != 'A')
                pcTags[i + 1].capitalisation = 'U';
        if (!pcTags.empty() && pcTags[0].capitalisation != 'A')
            pcTags[0].capitalisation = 'U';
        capitalizeCalendarNames(wordTs, wfstSpans, pcTags);
    }

    if (enableItn) {
        // applyAllTags only appends, so the lists of an earlier call have to go first.
        setEditedLists({}, {}, {}, {}, {});
        applyAllTags(wordItnTags, wfstSpans, wordTs, pcTags, isProperNouns, speakerTags);
        // Works on the edited lists, so it has to come after applyAllTags has filled them and
        // before they are copied back.
        correctAbbreviations();
        wordTs = editedWordTs;
        pcTags = editedPcTags;
        isProperNouns = _editedIsProperNouns;
        // An empty speaker list stays empty, which tells the later steps that there are no
        // speakers.
        if (!speakerTags.empty())
            speakerTags = editedSpeakerTags;
    } else {
        applyHotwordsAndPc(wordTs, pcTags);
        removeEmptyWords(wordTs, pcTags, isProperNouns, speakerTags, mergedSemioticLabels);
    }

    const auto removeRepeated = [&] {
        if (!pcTags.empty() || wordTs.empty()) {
            removeRepetitions(wordTs, pcTags, isProperNouns, speakerTags, mergedSemioticLabels);
            return;
        }
        // Without punctuation the words carry no tags: run over neutral ones.
        std::vector<PcTag> neutral(wordTs.size());
        removeRepetitions(wordTs, neutral, isProperNouns, speakerTags, mergedSemioticLabels);
    };
    if (enableRepetitionRemoval)
        removeRepeated();
    if (enableItn && enablePc)
        concatLetters(wordTs, pcTags, isProperNouns, speakerTags, mergedSemioticLabels);
    if (enablePiiFiltering) {
        piiFiltering(wordTs, pcTags, isProperNouns, mergedSemioticLabels);
        // Masking can make neighbours equal, as when two different names both become PII_DATA_TAG,
        // so repetitions are looked for again.
        if (enableRepetitionRemoval)
            removeRepeated();
    }
}

// Divides the words [0, n) into stretches in order. With n = 10 and spans [2, 4) and [4, 6) the
// result is gap [0, 2), both spans, and gap [6, 10). Only neighbouring spans are compared, so they
// must arrive sorted and without overlap.
std::vector<TextTagsApplier::TagSpan> TextTagsApplier::buildTagSpans(const std::vector<WfstSpanTs>& spans,
                                                                     std::uint64_t n) const {
    // A span the normaliser left without text, or over no words, rewrote nothing:
    // its words keep their own tags.
    std::vector<const WfstSpanTs*> kept;
    for (const WfstSpanTs& span : spans)
        if (span.startIndex < span.endIndex && !split(span.text).empty())
            kept.push_back(&span);
    std::vector<TagSpan> out;
    // With nothing rewritten, one gap covers all the words; for n = 0 that gap is empty.
    if (kept.empty()) {
        out.push_back({{}, 0, n, false});
        return out;
    }
    if (kept.front()->startIndex != 0)
        out.push_back({{}, 0, kept.front()->startIndex, false});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        out.push_back({*kept[i], kept[i]->startIndex, kept[i]->endIndex, true});
        // Spans that touch get no gap between them, so an empty gap does not arise here.
        if (i + 1 < kept.size() && kept[i]->endIndex < kept[i + 1]->startIndex)
            out.push_back({{}, kept[i]->endIndex, kept[i + 1]->startIndex, false});
    }
    if (kept.back()->endIndex != n)
        out.push_back({{}, kept.back()->endIndex, n, false});
    return out;
}

// Appends one entry per word of [s, e) to each of the four lists, so index i in them stands for
// word s + i. The later steps depend on this match.
void TextTagsApplier::buildTokensWithSwap(const std::vector<WordItnTag>& wordItnTags,
                                          const std::vector<WordTs>& wordTs, std::uint64_t s, std::uint64_t e,
                                          std::vector<std::string>& tags, std::vector<std::string>& texts,
                                          std::vector<int>& swaps, std::vector<std::string>& labels) const {
    for (std::uint64_t a = s; a < e; ++a) {
        const WordItnTag& t = wordItnTags[a];
        // The value is looked at before the type, so a word tagged DELETE that has a value is
        // replaced and not dropped.
        if (!t.value.empty()) {
            tags.push_back(t.value);
            texts.push_back(t.value);
        } else if (t.type == TagType::DELETE) {
            tags.push_back(DELETE_TOKEN);
            // A deleted word leaves an empty text behind to hold its place; removeEmptyWords takes
            // it out once indices no longer have to match the input.
            texts.emplace_back();
        } else {
            tags.push_back(SELF_TOKEN);
            texts.push_back(wordTs[a].text);
        }
        swaps.push_back(swapOf(texts.back()));
        // A word is unchanged only if it is both kept and PLAIN. A kept word of another class,
        // such as one inside an address, counts as part of the rewritten run around it.
        labels.push_back(t.semioticClass == kPlain && tags.back() == SELF_TOKEN ? SELF_TOKEN : CHANGE_LABEL);
    }
}

void TextTagsApplier::applyAllTags(const std::vector<WordItnTag>& wordItnTags,
                                   const std::vector<WfstSpanTs>& wfstSpans, const std::vector<WordTs>& wordTs,
                                   const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                                   const std::vector<std::string>& speakerTags) {
    firstWordHasHotword.clear();
    // emplace does not overwrite, so when a text occurs several times the flag is that of its
    // first occurrence. applyTags reads this map to end groups.
    for (const WordTs& word : wordTs)
        firstWordHasHotword.emplace(word.text, !word.hotword.empty());

    // The stretches come in word order, and each one appends to the edited lists, which keeps
    // those in time order.
    for (const TagSpan& span : buildTagSpans(wfstSpans, wordTs.size())) {
        if (span.isWfst) {
            applyWfst(pcTags, isProperNouns, speakerTags, wordItnTags, span.span);
            continue;
        }
        const std::uint64_t s = span.startIndex;
        const std::uint64_t e = span.endIndex;
        std::vector<std::string> tags;
        std::vector<std::string> texts;
        std::vector<int> swaps;
        std::vector<std::string> labels;
        buildTokensWithSwap(wordItnTags, wordTs, s, e, tags, texts, swaps, labels);
        // Tokens move before case and punctuation are applied, so that a closing mark lands on the
        // token that ends up last.
        std::vector<std::string> tokens = applySwaps(texts, swaps, labels);
        if (enablePc) {
            // Where isAlphabetWord rejects a custom-vocabulary text, that text replaces the token
            // the tagger produced at the word's place.
            for (std::uint64_t w = s; w < e; ++w)
                if (!wordTs[w].hotword.empty() && !isAlphabetWord(toLower(wordTs[w].hotword)))
                    tokens[w - s] = wordTs[w].hotword;
            addPcToItnTags(wordItnTags, wordTs, pcTags, s, labels, tokens);
        }
        // The swap marks were needed up to this point; here they leave the text.
        for (std::string& token : tokens)
            removeChars(token, "<>");
        applyTags(tokens, wordItnTags, labels, wordTs, pcTags, isProperNouns, speakerTags, s, e);
        // This goes over the words of earlier stretches again without harm, because a comma
        // already followed by a space is left alone.
        datePostProcessing();
    }

    // Empty words go first, since removeRedundantSpaces asserts that the neighbours it splits have
    // content.
    removeEmptyWords(editedWordTs, editedPcTags, _editedIsProperNouns, editedSpeakerTags, mergedSemioticLabels);
    removeRedundantSigns();
    removeRedundantSpaces();

    // A letter O heard among digits is a zero.
    for (WordTs& word : editedWordTs) {
        std::string& t = word.text;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] != 'O')
                continue;
            const bool before = i > 0 && isDigit(t[i - 1]);
            const bool after = i + 1 < t.size() && isDigit(t[i + 1]);
            // Covers two letters before a digit: in "OO7" the first O has no digit beside it, but
            // the text still becomes "007". Changed letters count as digits for the next ones, so
            // "1OO" becomes "100".
            const bool afterNextO = i + 2 < t.size() && t[i + 1] == 'O' && isDigit(t[i + 2]);
            if (before || after || afterNextO)
                t[i] = '0';
        }
    }
}

void TextTagsApplier::addPcToItnTags(const std::vector<WordItnTag>& wordItnTags, const std::vector<WordTs>& wordTs,
                                     const std::vector<PcTag>& pcTags, std::uint64_t s,
                                     const std::vector<std::string>& labels, std::vector<std::string>& tokens) const {
    check(labels.size() == tokens.size(), "outTokensWithSwap and changeOrSemLabelSpans sizes should be equal",
          __LINE__, "addPcToItnTags");
    check(wordTs.size() == pcTags.size(), "alignedWordTs and pcTags sizes should be equal", __LINE__,
          "addPcToItnTags");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::uint64_t w = s + i;
        if (w >= wordTs.size())
            throw COMMON::VmsInvalidParameterException("Index out of range.");
        const std::string& hotword = wordTs[w].hotword;
        const char P = pcTags[w].punctuation;
        const char C = pcTags[w].capitalisation;
        // Testing i == 0 first keeps w - 1 from wrapping below zero when the stretch begins at
        // word 0.
        const bool capitalise = i == 0 || isSentenceEndMark(pcTags[w - 1].punctuation);
        std::string& token = tokens[i];
        if (labels[i] == SELF_TOKEN) {
            // When the next token is nothing but punctuation and this word brings its own mark,
            // one mark is taken from that token: "_," becomes "_". Otherwise the text would show
            // two marks in a row.
            if (i + 1 < tokens.size() && labels[i + 1] != SELF_TOKEN && P != 'O' &&
                std::regex_match(tokens[i + 1], punctuationOnly())) {
                std::string& next = tokens[i + 1];
                next.erase(next.front() == '_' ? 1 : 0, 1);
            }
            applyCase(C, hotword, token, capitalise);
            addPunctuation(P, token, hotword);
            continue;
        }
        const std::string& semioticClass = wordItnTags[w].semioticClass;
        // A word the tagger kept as spoken inside a rewritten run (the street of an
        // address) keeps its own case, as the run's first token takes its word's; a
        // custom-vocabulary word keeps its own text, by which its group is found.
        const bool keptAsSpoken =
            wordItnTags[w].type == TagType::KEEP && wordItnTags[w].value.empty() && hotword.empty();
        if ((i == 0 || labels[i - 1] == SELF_TOKEN || keptAsSpoken) && semioticClass != "ELECTRONIC")
            applyCase(C, hotword, token, capitalise);
        // Comes after the case step above and overrides its result, except for custom-vocabulary
        // words, which applyCase sets to their own text again.
        if (semioticClass == "LETTERS")
            applyCase('A', hotword, token, capitalise);
        if (i + 1 == tokens.size() || labels[i + 1] == SELF_TOKEN) {
            // The last token of a rewritten run takes the mark of its word in place of its own:
            // "5,_" with a full stop becomes "5_" and then "5._".
            if (P != 'O' && std::regex_search(token, trailingPunctuation()))
                token.erase(token.back() == '_' ? token.size() - 2 : token.size() - 1, 1);
            addPunctuation(P, token, hotword);
        }
    }
}

void TextTagsApplier::applyTags(const std::vector<std::string>& tokens, const std::vector<WordItnTag>& wordItnTags,
                                const std::vector<std::string>& labels, const std::vector<WordTs>& wordTs,
                                const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                                const std::vector<std::string>& speakerTags, std::uint64_t s, std::uint64_t e) {
    check(e - s == tokens.size(), "outTokensWithSwap size should be equal to the range size", __LINE__, "applyTags");
    const auto add = [&](std::uint64_t from, std::uint64_t to) {
        addChangedItems(tokens, wordItnTags, labels, wordTs, pcTags, isProperNouns, speakerTags, s, from, to);
    };
    // h is the index of the token that opened the current group, or -1 outside a group. The tokens
    // "_12", ":" and "30_" open at the first, close at the third and become one word, "12:30".
    std::int64_t h = -1;
    for (std::uint64_t g = 0; g < tokens.size(); ++g) {
        const std::string& token = tokens[g];
        const auto first = firstWordHasHotword.find(token);
        // A token equal to a text whose first occurrence had a custom-vocabulary entry ends the
        // open group. The tokens so far are added one by one, and the word itself stays separate.
        if (first != firstWordHasHotword.end() && first->second && h != -1) {
            add(static_cast<std::uint64_t>(h), g);
            h = -1;
        }
        // A second opening underscore before a closing one gives up the earlier group, whose
        // tokens are added singly. A token such as "_5_" opens a group here and closes it below.
        if (!token.empty() && token.front() == '_') {
            if (h != -1)
                add(static_cast<std::uint64_t>(h), g);
            h = static_cast<std::int64_t>(g);
        }
        if (h == -1) {
            add(g, g + 1);
        } else if (!token.empty() && token.back() == '_') {
            const auto start = static_cast<std::uint64_t>(h);
            // The difference is one less than the number of tokens, so a limit of 3 still joins
            // four. Longer groups are added token by token.
            if (g - start > itnSpanMaxLen)
                add(start, g + 1);
            else
                joinGroup(tokens, wordItnTags, wordTs, pcTags, isProperNouns, speakerTags, s, start, g);
            h = -1;
        }
    }
    // A group that was opened but not closed is added token by token, so its words are not lost.
    if (h != -1)
        add(static_cast<std::uint64_t>(h), tokens.size());
}

void TextTagsApplier::joinGroup(const std::vector<std::string>& tokens, const std::vector<WordItnTag>& wordItnTags,
                                const std::vector<WordTs>& wordTs, const std::vector<PcTag>& pcTags,
                                const std::vector<bool>& isProperNouns, const std::vector<std::string>& speakerTags,
                                std::uint64_t s, std::uint64_t h, std::uint64_t g) {
    const std::uint64_t f = s + h;
    const std::uint64_t l = s + g;
    std::string text;
    for (std::uint64_t k = h; k <= g; ++k)
        text += tokens[k];
    // Three underscores at the end stand for the closing marker plus a real underscore: "_a___"
    // becomes "a_", while "_a_" becomes "a".
    const bool keep = endsWith(text, "___");
    removeChars(text, "_");
    if (keep)
        text.push_back('_');
    // The joined word takes the lowest confidence in its group, and its times run from the first
    // word's start to the last word's end.
    double confidence = wordTs[f].confidence;
    for (std::uint64_t w = f; w <= l; ++w)
        confidence = std::min(confidence, wordTs[w].confidence);
    editedWordTs.push_back({text, wordTs[f].start, wordTs[l].end, confidence, {}, false});
    check(editedPcTags.size() == _editedIsProperNouns.size(), "_editedIsProperNouns size is incorrect.", __LINE__,
          "applyTags");
    // Flag and tag come from the last word, whose punctuation closes the group; the speaker comes
    // from the first.
    _editedIsProperNouns.push_back(isProperNouns[l]);
    editedPcTags.push_back(pcTags[l]);
    if (!speakerTags.empty())
        editedSpeakerTags.push_back(speakerTags[f]);
    // PLAIN words inside the group are ignored here, so one word with a class is enough to name
    // the whole group.
    mergedSemioticLabels.push_back(mostFrequentChangedClass(semioticClasses(wordItnTags, f, l + 1)));
}

void TextTagsApplier::addChangedItems(const std::vector<std::string>& tokens,
                                      const std::vector<WordItnTag>& wordItnTags,
                                      const std::vector<std::string>& labels, const std::vector<WordTs>& wordTs,
                                      const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                                      const std::vector<std::string>& speakerTags, std::uint64_t s,
                                      std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t b = from; b < to; ++b) {
        const std::uint64_t c = s + b;
        std::string text = tokens[b];
        // Underscores are group markers, and tokens added here stay single, so the markers go.
        removeChars(text, "_");
        const WordTs& word = wordTs[c];
        editedWordTs.push_back({text, word.start, word.end, word.confidence, word.hotword, word.boosted});
        if (enablePc) {
            check(editedPcTags.size() == _editedIsProperNouns.size(), "The sizes should be equal.", __LINE__,
                  "addChangedItems");
            editedPcTags.push_back(pcTags[c]);
            _editedIsProperNouns.push_back(isProperNouns[c]);
        }
        if (!speakerTags.empty())
            editedSpeakerTags.push_back(speakerTags[c]);
        const std::string& semioticClass = wordItnTags[c].semioticClass;
        // A PLAIN word whose token was changed gets "MASK". piiFiltering hides whatever is not
        // PLAIN, so such a word is masked too.
        if (semioticClass == kPlain)
            mergedSemioticLabels.push_back(labels[b] == SELF_TOKEN ? kPlain : kMask);
        else
            mergedSemioticLabels.push_back(semioticClass);
    }
}

void TextTagsApplier::applyWfst(const std::vector<PcTag>& pcTags, const std::vector<bool>& isProperNouns,
                                const std::vector<std::string>& speakerTags,
                                const std::vector<WordItnTag>& wordItnTags, const WfstSpanTs& span) {
    const std::uint64_t s = span.startIndex;
    const std::uint64_t e = span.endIndex;
    check(e > s, "wfstSpan.endIndex should be greater than wfstSpan.startIndex", __LINE__, "applyWfst");
    // The span is const, so its text is changed in a copy; times, confidence and the other fields
    // come along unchanged.
    WfstSpanTs written = span;
    if (enablePc) {
        std::vector<std::string> parts = split(span.text);
        // buildTagSpans has already dropped spans whose text splits into nothing, so this holds
        // for the spans that reach this method.
        check(!parts.empty(), "There should be at least one non-empty word after the split", __LINE__, "applyWfst");
        check(!parts.front().empty(), "The first word should not be empty", __LINE__, "applyWfst");
        // After a sentence end apply has set the first word's tag to 'U' unless it was 'A', and
        // that case is given to the first part. Elsewhere the span keeps the case of its own text.
        if (s > 0 && isSentenceEndMark(pcTags[s - 1].punctuation))
            applyCase(pcTags[s].capitalisation, span.hotword, parts.front(), true);
        const std::vector<std::string> classes = semioticClasses(wordItnTags, s, e);
        const std::string semioticClass = findMostCommon(classes, 0, classes.size());
        // An ELECTRONIC span is written as its first part alone; for other classes the parts are
        // joined with spaces.
        written.text = semioticClass == "ELECTRONIC" ? parts.front() : join(parts, " ");
        addPunctuation(pcTags[e - 1].punctuation, written.text, span.hotword);
    }
    editedWordTs.push_back(
        {written.text, written.start, written.end, written.confidence, written.hotword, written.boosted});
    check(editedPcTags.size() == _editedIsProperNouns.size(), "_editedIsProperNouns size is incorrect.", __LINE__,
          "applyWfst");
    _editedIsProperNouns.push_back(isProperNouns[e - 1]);
    // One word now stands for the whole span, so it takes the punctuation of the last word. Its
    // case has already been written into the text.
    editedPcTags.push_back({pcTags[e - 1].punctuation, 'L'});
    mergedSemioticLabels.push_back(CHANGE_LABEL);
    if (!speakerTags.empty())
        editedSpeakerTags.push_back(speakerTags[e - 1]);
}

void TextTagsApplier::datePostProcessing() {
    check(editedWordTs.size() == mergedSemioticLabels.size(), "sizes should be equal", __LINE__,
          "datePostProcessing");
    for (std::size_t i = 0; i < editedWordTs.size(); ++i) {
        if (mergedSemioticLabels[i] != "DATE")
            continue;
        std::string& text = editedWordTs[i].text;
        const std::size_t comma = text.find(',');
        // "May 5,2020" becomes "May 5, 2020". Only the first comma is looked at, and one at the
        // very end gets no space.
        if (comma != std::string::npos && comma + 1 < text.size() && text[comma + 1] != ' ')
            text.insert(comma + 1, " ");
    }
}

// Erases count entries from first in step across the edited lists, skipping those that are empty.
// References to words at or after first are invalid afterwards, and a loop over the list must not
// advance past the word that moved up.
void TextTagsApplier::eraseEdited(std::size_t first, std::size_t count) {
    check(editedPcTags.size() == _editedIsProperNouns.size(), "_editedIsProperNouns size is incorrect.", __LINE__,
          "eraseEdited");
    const auto from = static_cast<std::ptrdiff_t>(first);
    const auto to = static_cast<std::ptrdiff_t>(first + count);
    editedWordTs.erase(editedWordTs.begin() + from, editedWordTs.begin() + to);
    if (!editedPcTags.empty()) {
        editedPcTags.erase(editedPcTags.begin() + from, editedPcTags.begin() + to);
        _editedIsProperNouns.erase(_editedIsProperNouns.begin() + from, _editedIsProperNouns.begin() + to);
    }
    if (!editedSpeakerTags.empty())
        editedSpeakerTags.erase(editedSpeakerTags.begin() + from, editedSpeakerTags.begin() + to);
    if (!mergedSemioticLabels.empty())
        mergedSemioticLabels.erase(mergedSemioticLabels.begin() + from, mergedSemioticLabels.begin() + to);
}

void TextTagsApplier::removeRedundantSigns() {
    for (std::size_t a = 0; a < editedWordTs.size();) {
        WordTs& word = editedWordTs[a];
        std::string& text = word.text;
        const std::size_t d = text.find('-');
        const bool electronic = !mergedSemioticLabels.empty() && mergedSemioticLabels[a] == "ELECTRONIC";
        // Hyphens stay in ELECTRONIC text and in custom-vocabulary words, where they belong to the
        // spelling.
        if (electronic || text.empty() || d == std::string::npos || !word.hotword.empty()) {
            ++a;
            continue;
        }
        if (d == 0) {
            if (text == "-") {
                // a is not advanced, because the next word has moved into this place.
                eraseEdited(a, 1);
                continue;
            }
            // "-5" keeps its sign and "-abc" becomes "abc". Index 1 exists, since a text that is
            // just "-" was handled above.
            if (!isDigit(text[1]))
                text.erase(0, 1);
        } else {
            // Keeps the hyphen in "555-1234", where digits stand on both sides, and before a digit
            // that follows a space. "well-known" becomes "well known". Only the first hyphen of a
            // word is examined.
            const bool number = d + 1 < text.size() && isDigit(text[d + 1]) && (isDigit(text[d - 1]) || text[d - 1] == ' ');
            if (!number) {
                text[d] = ' ';
                for (char& c : text)
                    if (std::isspace(static_cast<unsigned char>(c)) != 0)
                        c = ' ';
                trim(text);
            }
        }
        ++a;
    }
}

void TextTagsApplier::removeRedundantSpaces() {
    // Words of different speakers must not be merged. Without a speaker list, any two words count
    // as one speaker's.
    const auto sameSpeaker = [this](std::size_t x, std::size_t y) {
        return editedSpeakerTags.empty() || editedSpeakerTags[x] == editedSpeakerTags[y];
    };
    const auto isSuperscript = [this](const std::string& unit) {
        return std::find(superscripts.begin(), superscripts.end(), unit) != superscripts.end();
    };
    for (std::size_t a = 0; a < editedWordTs.size();) {
        bool merged = false;
        for (const std::string& sign : currencySigns) {
            const std::string& text = editedWordTs[a].text;
            const std::size_t E = text.find(sign);
            if (text.size() < sign.size() || E == std::string::npos)
                continue;
            // A sign that is a word of its own joins the number after it: "$" and "20." become
            // "$20.". The number's entry survives with its tag, and takes over the sign's start
            // time.
            if (text == sign && a + 1 < editedWordTs.size() && sameSpeaker(a + 1, a)) {
                WordTs& next = editedWordTs[a + 1];
                const std::vector<std::string> parts = split(next.text);
                check(!parts.empty(), "The next word should not be empty", __LINE__, "removeRedundantSpaces");
                check(!parts.front().empty(), "The first part of the next word should not be empty", __LINE__,
                      "removeRedundantSpaces");
                if (isFloatNumber(withoutPunctuation(parts.front()))) {
                    next.text = sign + next.text;
                    next.start = editedWordTs[a].start;
                    // Shifts the list, so next must not be used after this point.
                    eraseEdited(a, 1);
                    merged = true;
                    break;
                }
                continue;
            }
            const std::size_t k = E + sign.size();
            // Handles a sign and number within one word: "$ 20" becomes "$20". The sign has to
            // begin the text or follow a space, so a sign attached to something else is left
            // alone.
            if (k < text.size() && text[k] == ' ' && (E == 0 || text[E - 1] == ' ')) {
                const std::vector<std::string> parts = split(text.substr(k));
                check(!parts.empty(), "The split words should not be empty", __LINE__, "removeRedundantSpaces");
                check(!parts.front().empty(), "The first split word should not be empty", __LINE__,
                      "removeRedundantSpaces");
                const std::string first = withoutPunctuation(parts.front());
                if (!first.empty() && isFloatNumber(first))
                    editedWordTs[a].text.erase(k, 1);
            }
        }
        // The number now sits at index a, so the same index is examined again.
        if (merged)
            continue;
        for (const std::string& unit : units) {
            // Joining a unit to the previous word erases entry a, which may have been the last
            // one.
            if (a >= editedWordTs.size())
                break;
            const std::string& text = editedWordTs[a].text;
            const std::size_t D = text.find(unit);
            if (text.size() < unit.size() || D == std::string::npos)
                continue;
            if (withoutPunctuation(text) == unit && a > 0 && sameSpeaker(a - 1, a)) {
                WordTs& previous = editedWordTs[a - 1];
                const std::vector<std::string> parts = split(previous.text);
                check(!parts.empty(), "The previous word should not be empty", __LINE__, "removeRedundantSpaces");
                check(!parts.back().empty(), "The last part of the previous word should not be empty", __LINE__,
                      "removeRedundantSpaces");
                const std::string last = withoutPunctuation(parts.back());
                // "20" and "km." become "20km.", ending when the unit ends. A superscript joins
                // the previous word whether that is a number or not, so that "km" and "²" come
                // together.
                if (std::all_of(last.begin(), last.end(), isDigit) || isSuperscript(unit)) {
                    previous.text += text;
                    previous.end = editedWordTs[a].end;
                    eraseEdited(a, 1);
                }
                continue;
            }
            if (D == 0 || text[D - 1] != ' ')
                continue;
            const std::size_t after = D + unit.size();
            // The unit must be a whole word: "m" is found in "5 miles" at index 2, but the "i"
            // after it rules it out.
            if (after < text.size() && !isPunctuationMark(text[after]) && text[after] != ' ')
                continue;
            const std::vector<std::string> parts = split(text.substr(0, D));
            check(!parts.empty(), "The split words should not be empty", __LINE__, "removeRedundantSpaces");
            check(!parts.back().empty(), "The last split word should not be empty", __LINE__,
                  "removeRedundantSpaces");
            const std::string last = withoutPunctuation(parts.back());
            // Removes the space in front of the unit: in "5 km" the unit starts at 2, and erasing
            // index 1 gives "5km".
            if ((!last.empty() && isFloatNumber(last)) || isSuperscript(unit))
                editedWordTs[a].text.erase(D - 1, 1);
        }
        ++a;
    }
}

void TextTagsApplier::correctAbbreviations() {
    for (std::size_t o = 0; o < editedWordTs.size(); ++o) {
        // A word that is exactly "a" does not start an abbreviation, so the article is not drawn
        // into the letters after it.
        if (editedWordTs[o].text == "a")
            continue;
        // count is the number of words after the first, so a longest length of 3 tries three
        // words, then two, then one, and the longest match wins. Being signed, it starts at -1 and
        // skips the loop when no abbreviations were loaded.
        for (std::int64_t count = static_cast<std::int64_t>(longestAbbreviationLength) - 1; count >= 0; --count) {
            std::size_t last = o + static_cast<std::size_t>(count);
            if (last >= editedWordTs.size())
                continue;
            // A window that reaches into another speaker's words is passed over, and a shorter one
            // is tried.
            bool oneSpeaker = true;
            for (std::size_t w = o; w <= last && !editedSpeakerTags.empty(); ++w)
                oneSpeaker = oneSpeaker && editedSpeakerTags[w] == editedSpeakerTags[o];
            if (!oneSpeaker)
                continue;
            std::string key;
            for (std::size_t w = o; w <= last; ++w)
                key += editedWordTs[w].text;
            removeChars(key, " ");
            key = toLower(key);
            std::string mark;
            const std::string& lastText = editedWordTs[last].text;
            // The closing mark is saved before punctuation is removed from the key, so that it can
            // be put back after the written form.
            if (enablePc && !key.empty() && !lastText.empty() && isPunctuationMark(lastText.back()))
                mark = lastText.back();
            removePunctuation(key);
            if (key.empty())
                continue;
            std::string text;
            if (const auto found = abbreviationVariants.find(key); found != abbreviationVariants.end()) {
                text = found->second;
                // A possessive ending that was recognised as a word of its own is drawn in, and
                // last moves so that its entry is erased as well. The saved mark is not added
                // here, as it would fall before the ending.
                if (last + 1 < editedWordTs.size() && isPossessiveSuffix(editedWordTs[last + 1].text)) {
                    text += toLower(editedWordTs[last + 1].text);
                    ++last;
                } else {
                    text += mark;
                }
            } else if (const auto plural = abbreviationVariants.find(key.substr(0, key.size() - 1));
                       key.back() == 's' && plural != abbreviationVariants.end()) {
                // A plural is tried after the exact key has failed: with "pc" stored for "PC",
                // "pcs." becomes "PCs.". The key is not empty here, so cutting its last character
                // is valid.
                text = plural->second + "s" + mark;
            } else if (key.size() >= 2 && endsWith(key, POSSESSIVE_SUFFIX) &&
                       abbreviationVariants.count(key.substr(0, key.size() - 2)) != 0) {
                text = abbreviationVariants.at(key.substr(0, key.size() - 2)) + POSSESSIVE_SUFFIX + mark;
            } else {
                continue;
            }

            WordTs& word = editedWordTs[o];
            const WordTs& lastWord = editedWordTs[last];
            word.text = text;
            // The start time stays that of the first word, while end, confidence and vocabulary
            // data come from the last.
            word.end = lastWord.end;
            word.confidence = lastWord.confidence;
            word.hotword = lastWord.hotword;
            word.boosted = lastWord.boosted;
            if (enablePc) {
                check(editedPcTags.size() == _editedIsProperNouns.size(), "_editedIsProperNouns size is incorrect.",
                      __LINE__, "correctAbbreviations");
                editedPcTags[o] = {editedPcTags[last].punctuation, 'A'};
                _editedIsProperNouns[o] = true;
            }
            // Reads the labels from o to last, so it has to run before those entries are erased.
            if (!mergedSemioticLabels.empty())
                mergedSemioticLabels[o] = findMostCommon(mergedSemioticLabels, o, last + 1);
            // Removes the words now contained in entry o; for a window of one word the count is
            // zero. The references word and lastWord are no longer used after this.
            eraseEdited(o + 1, last - o);
            break;
        }
    }
}

void TextTagsApplier::piiFiltering(std::vector<WordTs>& words, const std::vector<PcTag>& tags,
                                   const std::vector<bool>& isProperNouns,
                                   const std::vector<std::string>& semioticLabels) const {
    check(tags.size() == isProperNouns.size(), "isProperNouns and editedPcTags sizes should be equal.", __LINE__,
          "piiFiltering");
    if (words.size() != tags.size() || words.size() != semioticLabels.size())
        throw COMMON::VmsInvalidParameterException(
            "editedWordTs, editedPcTags and mergedSemioticLabels sizes should be equal");
    // Keeps a closing mark outside the mask: "Anna," becomes the tag followed by a comma.
    const auto mask = [](std::string& text) {
        const bool keep = !text.empty() && isPunctuationMark(text.back());
        const char last = keep ? text.back() : '\0';
        text = PII_DATA_TAG;
        if (keep)
            text.push_back(last);
    };
    // Whatever normalisation rewrote or gave a class, such as a date, is hidden first, going by
    // its label.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (semioticLabels[i] != kPlain)
            mask(words[i].text);

    std::unordered_set<std::string> properNouns;
    // Gathers names seen where the capital is not explained by a full stop before it. Counting
    // from 1 is needed because the test reads the tag of the word before.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string stripped = withoutPunctuation(words[i].text);
        const std::string lowered = toLower(stripped);
        const bool exempt = std::find(CAPITALIZED_COMMON_WORDS.begin(), CAPITALIZED_COMMON_WORDS.end(), lowered) !=
                                CAPITALIZED_COMMON_WORDS.end() ||
                            startsWith(lowered, "i'");
        if (isProperNouns[i] && tags[i - 1].punctuation != '.' && semioticLabels[i] == kPlain && !exempt)
            properNouns.insert(stripped);
    }
    // Now the gathered names are hidden wherever they stand: "Rose" found after a comma is also
    // masked after a full stop. An occurrence whose flag is not set stays as it is.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (isProperNouns[i] && semioticLabels[i] == kPlain && properNouns.count(withoutPunctuation(words[i].text)) != 0)
            mask(words[i].text);

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string key = toLower(withoutPunctuation(words[i].text));
        if (std::find(NUMBER_WORDS.begin(), NUMBER_WORDS.end(), key) == NUMBER_WORDS.end())
            continue;
        // Spelled-out numbers are hidden whatever their label. The whole text is replaced here, so
        // the mark is added again from the tag.
        words[i].text = PII_DATA_TAG;
        addPunctuation(tags[i].punctuation, words[i].text, words[i].hotword);
    }
}

}  // namespace NIVRA::ASR
