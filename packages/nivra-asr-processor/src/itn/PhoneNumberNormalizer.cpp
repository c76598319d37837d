/*
 * Rewrites spoken phone and account numbers as digits. normalizePhoneSpan cuts a span into runs of
 * number words and the text around them, and sends each run through wfstPhoneNumber. There
 * takePieces repeatedly turns the next few words into digit strings, and formatPhoneDigits joins
 * these and groups them by total length. Surrounding text passes through unconverted, and each
 * segment also yields a token.
 */
#include "nivra-asr-processor/PhoneNumberNormalizer.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

using WordTable = std::unordered_map<std::string, std::string>;

// Zero words have a table of their own because after a tens word or a hundred they expand
// differently from the digits 1 to 9.
const WordTable PHONE_DIGIT_WORDS{{"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"}, {"five", "5"},
                                  {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"}};
const WordTable PHONE_ZERO_WORDS{{"zero", "0"}, {"o", "0"}, {"oh", "0"}};
const WordTable PHONE_TEEN_WORDS{{"ten", "10"},      {"eleven", "11"},  {"twelve", "12"},  {"thirteen", "13"},
                                 {"fourteen", "14"}, {"fifteen", "15"}, {"sixteen", "16"}, {"seventeen", "17"},
                                 {"eighteen", "18"}, {"nineteen", "19"}};
// The tens digit only.
const WordTable PHONE_TENS_WORDS{{"twenty", "2"}, {"thirty", "3"},  {"forty", "4"},  {"fifty", "5"},
                                 {"sixty", "6"},  {"seventy", "7"}, {"eighty", "8"}, {"ninety", "9"}};
const std::string PLUS_WORD = "plus";
const std::string DOUBLE_WORD = "double";
const std::string TRIPLE_WORD = "triple";
const std::string ZERO_DIGIT = "0";

// The words that may form a run, gathered once on the first call. Being in this set does not mean
// a word yields digits wherever it stands.
const std::unordered_set<std::string>& phoneWordSet() {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> set{ITN::HUNDRED_WORD, PLUS_WORD, DOUBLE_WORD, TRIPLE_WORD};
        for (const WordTable* table : {&PHONE_DIGIT_WORDS, &PHONE_ZERO_WORDS, &PHONE_TEEN_WORDS, &PHONE_TENS_WORDS}) {
            for (const auto& entry : *table)
                set.insert(entry.first);
        }
        return set;
    }();
    return words;
}

// The value of the word at index in the table, or nullptr when there is no such
// word or it is not in the table.
const std::string* lookUp(const WordTable& table, const std::vector<std::string>& words, std::size_t index) {
    if (index >= words.size())
        return nullptr;
    const auto found = table.find(words[index]);
    return found == table.end() ? nullptr : &found->second;
}

// The number words are the caller's phone or account number: only the word goes
// to the log.
void logUnknownWord(const std::string& word) {
    COMMON::Logger::getInstance().log(COMMON::Logger::Level::Error,
                                      "ASR::Text::wfstPhoneNumber: Unknown word: " + word);
}

// A tens word: its digit, then the digit or zero word after it (one more word
// consumed), else a zero. Returns the words consumed after the tens word.
std::size_t appendTens(const std::string& tens, const std::vector<std::string>& words, std::size_t next,
                       std::vector<std::string>& pieces) {
    pieces.push_back(tens);
    // "twenty five" gives 25. A teen is not taken here: "twenty ten" gives 20, and ten is left for
    // the next step.
    if (const std::string* digit = lookUp(PHONE_DIGIT_WORDS, words, next)) {
        pieces.push_back(*digit);
        return 1;
    }
    // The zero is read as following the full tens value: "twenty oh" gives 200.
    if (lookUp(PHONE_ZERO_WORDS, words, next)) {
        pieces.insert(pieces.end(), 2, ZERO_DIGIT);
        return 1;
    }
    pieces.push_back(ZERO_DIGIT);
    return 0;
}

// What follows a "hundred" at index next: nothing ("00"), a digit ("0" and it), a
// zero ("000"), a teen, or a tens word with what follows it. Returns the words
// consumed from next on, or nothing when the word there is none of these.
std::optional<std::size_t> appendAfterHundred(const std::vector<std::string>& words, std::size_t next,
                                              std::vector<std::string>& pieces) {
    // The end of the words is a valid ending, whereas an unsuitable word returns nothing, so each
    // caller can choose its own fallback.
    if (next == words.size()) {
        pieces.insert(pieces.end(), 2, ZERO_DIGIT);
        return 0;
    }
    // The digit before the hundred is already in pieces, so only the last two places are added:
    // "five hundred six" gives 5 and 06, so 506.
    if (const std::string* digit = lookUp(PHONE_DIGIT_WORDS, words, next)) {
        pieces.insert(pieces.end(), {ZERO_DIGIT, *digit});
        return 1;
    }
    // "five hundred oh" gives 5 and 000, so 5000.
    if (lookUp(PHONE_ZERO_WORDS, words, next)) {
        pieces.insert(pieces.end(), 3, ZERO_DIGIT);
        return 1;
    }
    if (const std::string* teen = lookUp(PHONE_TEEN_WORDS, words, next)) {
        pieces.push_back(*teen);
        return 1;
    }
    // The tens word counts as one, plus what appendTens took: "eight hundred twenty five" ends in
    // 25 and consumes two words here.
    if (const std::string* tens = lookUp(PHONE_TENS_WORDS, words, next)) {
        return 1 + appendTens(*tens, words, next + 1, pieces);
    }
    return std::nullopt;
}

// Appends the pieces of the words from index i on that the first matching rule
// takes, and returns how many words it consumed.
std::size_t takePieces(const std::vector<std::string>& words, std::size_t i, std::vector<std::string>& pieces) {
    const std::string& w = words[i];
    // "double five" gives 55 and "triple oh" gives 000. Without a digit or zero word next, the
    // word itself stays in the output as text and the following word is handled on its own.
    if (w == DOUBLE_WORD || w == TRIPLE_WORD) {
        const std::string* digit = lookUp(PHONE_DIGIT_WORDS, words, i + 1);
        if (digit || lookUp(PHONE_ZERO_WORDS, words, i + 1)) {
            pieces.insert(pieces.end(), w == DOUBLE_WORD ? 2 : 3, digit ? *digit : ZERO_DIGIT);
            return 2;
        }
        pieces.push_back(w);
        return 1;
    }
    // Reached when no digit word directly before has claimed the hundred. "eleven hundred" gives
    // 11 and then 00 here, so 1100. If the next word does not fit, the hundred is logged and
    // dropped.
    if (w == ITN::HUNDRED_WORD) {
        if (const std::optional<std::size_t> taken = appendAfterHundred(words, i + 1, pieces))
            return 1 + *taken;
        logUnknownWord(w);
        return 1;
    }
    if (PHONE_ZERO_WORDS.count(w) != 0) {
        pieces.push_back(ZERO_DIGIT);
        return 1;
    }
    if (const std::string* digit = lookUp(PHONE_DIGIT_WORDS, words, i)) {
        pieces.push_back(*digit);
        // The word after a digit must be checked here, because a hundred belongs to the digit and
        // is consumed with it.
        if (i + 1 == words.size() || words[i + 1] != ITN::HUNDRED_WORD)
            return 1;
        if (const std::optional<std::size_t> taken = appendAfterHundred(words, i + 2, pieces))
            return 2 + *taken;
        // The word after the hundred fits no ending, so the number closes as a round hundred and
        // that word is left for the next step: "eight hundred double five" gives 8, 00 and 55.
        pieces.insert(pieces.end(), 2, ZERO_DIGIT);
        return 2;
    }
    if (const std::string* teen = lookUp(PHONE_TEEN_WORDS, words, i)) {
        pieces.push_back(*teen);
        return 1;
    }
    if (const std::string* tens = lookUp(PHONE_TENS_WORDS, words, i))
        return 1 + appendTens(*tens, words, i + 1, pieces);
    // An unmatched word yields no digits but still counts as consumed, or the loop in
    // wfstPhoneNumber would never advance. A "plus" after the first word ends up here: "five plus
    // six" gives 56.
    logUnknownWord(w);
    return 1;
}

// Wraps the text in two levels: an outer "tokens" entry holding a single entry under the given
// key.
TokenDict phoneToken(const char* key, const std::string& text) {
    TokenDict inner;
    inner.emplace_back(key, TokenElement(text));
    TokenDict token;
    token.emplace_back("tokens", TokenElement(std::move(inner)));
    return token;
}

}  // namespace

// "call bob five five five" becomes the name segment "call bob" and the number segment "555",
// joined as "call bob 555". The ranges index the words of the same split of spanText, so they can
// be applied to words directly.
PhoneNormalization normalizePhoneSpan(const std::string& spanText) {
    const Text::NumberRuns runs = Text::findNumberRuns(spanText);
    const std::vector<std::string> words = split(spanText);
    std::vector<PhoneSegment> segments;
    if (runs.ranges.empty()) {
        segments.push_back({false, spanText});
    } else {
        if (runs.ranges.front().first > 0) {
            segments.push_back({false, Text::joinRange(words, 0, runs.ranges.front().first, ITN::SPACE)});
        }
        for (std::size_t r = 0; r < runs.ranges.size(); ++r) {
            segments.push_back({true, runs.texts[r]});
            // A name reaches to the start of the next run, or to the end of the words after the
            // last run. It is left out when the last run ends the span.
            const std::size_t nameEnd = r + 1 < runs.ranges.size() ? runs.ranges[r + 1].first : words.size();
            if (runs.ranges[r].second < nameEnd) {
                segments.push_back({false, Text::joinRange(words, runs.ranges[r].second, nameEnd, ITN::SPACE)});
            }
        }
    }
    PhoneNormalization result;
    for (const PhoneSegment& segment : segments) {
        const std::string output = segment.isNumber ? Text::wfstPhoneNumber(segment.text) : segment.text;
        result.text += output + ITN::SPACE;
        result.tokens.push_back(phoneToken(segment.isNumber ? "number_part" : "name", output));
    }
    trim(result.text);
    return result;
}

namespace Text {

// The range excludes end, and an end past the last word is cut back. Equal indices give an empty
// string; only an end before start throws.
std::string joinRange(const std::vector<std::string>& words, std::size_t start, std::size_t end,
                      const std::string& separator) {
    if (end < start)
        throw COMMON::VmsInvalidParameterException("ASR::Text::joinRange: Invalid start and end indices");
    end = std::min(end, words.size());
    std::string text;
    for (std::size_t i = start; i < end; ++i) {
        if (i > start)
            text += separator;
        text += words[i];
    }
    return text;
}

NumberRuns findNumberRuns(const std::string& spanText) {
    const std::vector<std::string> words = split(spanText);
    const auto& numberWords = phoneWordSet();
    NumberRuns runs;
    bool open = false;
    std::size_t start = 0;
    // Goes one step past the last word, where isNumberWord is false, so a run reaching the end of
    // the span is closed too.
    for (std::size_t i = 0; i <= words.size(); ++i) {
        const bool isNumberWord = i < words.size() && numberWords.count(words[i]) != 0;
        // A hundred can continue a run but not open one: in "hundred five" only "five" is a run,
        // and the hundred stays in the name text.
        if (!open && isNumberWord && words[i] != ITN::HUNDRED_WORD) {
            open = true;
            start = i;
        } else if (open && !isNumberWord) {
            open = false;
            runs.ranges.emplace_back(start, i);
            runs.texts.push_back(joinRange(words, start, i, ITN::SPACE));
        }
    }
    return runs;
}

std::string wfstPhoneNumber(const std::string& text) {
    if (text.empty())
        throw COMMON::VmsInvalidParameterException("Empty text");
    const std::vector<std::string> words = split(text);
    std::size_t i = 0;
    // Only a leading plus becomes a sign. It is skipped here and passed on as a flag, so it does
    // not count towards the length that selects the format.
    const bool plus = !words.empty() && words.front() == PLUS_WORD;
    if (plus)
        i = 1;
    std::vector<std::string> pieces;
    while (i < words.size())
        i += takePieces(words, i, pieces);
    return formatPhoneDigits(pieces, plus);
}

// Chooses the grouping by the joined length alone: ten characters give 555-123-4567, and eleven
// with a plus give +1 555-123-4567. The sign is written for 11 to 13 characters and in the default
// case; the other layouts leave it out.
std::string formatPhoneDigits(const std::vector<std::string>& pieces, bool plus) {
    const std::string s = join(pieces, "");
    const std::string sign = plus ? "+" : "";
    const auto part = [&s](std::size_t from, std::size_t to) { return s.substr(from, to - from); };
    switch (s.size()) {
        case 10:
            return part(0, 3) + "-" + part(3, 6) + "-" + part(6, 10);
        case 11:
            return sign + part(0, 1) + " " + part(1, 4) + "-" + part(4, 7) + "-" + part(7, 11);
        case 12:
            return sign + part(0, 2) + " " + part(2, 5) + "-" + part(5, 8) + "-" + part(8, 12);
        case 13:
            return sign + part(0, 3) + " " + part(3, 6) + "-" + part(6, 9) + "-" + part(9, 13);
        case 14:
        case 15:
            // The last group takes what remains after ten characters, four or five.
            return part(0, 4) + " " + part(4, 10) + " " + part(10, s.size());
        case 16:
            return part(0, 4) + " " + part(4, 8) + " " + part(8, 12) + " " + part(12, 16);
        default:
            return sign + s;
    }
}

}  // namespace Text

}  // namespace NIVRA::ASR
