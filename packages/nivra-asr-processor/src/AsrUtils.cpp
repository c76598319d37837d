/*
 * Text helpers that work on the bytes of std::string: splitting and joining, trimming, case
 * changes, tests on a word's last character, pattern search and conversion between UTF-8 and wide
 * strings. The functions share no mutable state; they either return a new value or edit the string
 * passed by reference. The punctuation tests and the removal functions read the same small set of
 * marks, so a change to that set reaches both.
 */
#include "nivra-asr-processor/AsrUtils.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

// Lower case, because isMonthName compares exactly: "may" is found, "May" is not.
const std::vector<std::string> kMonthNames{"january", "february", "march",     "april",   "june",    "july",
                                           "august",  "september", "october", "november", "december"};
const std::vector<std::string> kDayNames{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

namespace {

// '!' is left out, so removePunctuation keeps it; endsWithPunctuation adds it by hand.
constexpr std::string_view kPunctuationMarks = ".,?";

// The cast matters for UTF-8 bytes above 0x7F: a negative char passed to std::isspace is undefined
// behaviour.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Without a delimiter the text is cut at spaces and empty parts are dropped. With one, empty parts
// are kept: "a,,b" cut at ',' gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, std::optional<char> delimiter) {
    std::vector<std::string> parts;
    const char cut = delimiter.value_or(' ');
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(cut, start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (delimiter || !part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

void trim(std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    text.erase(text.begin(), first);
    // Searched only after the first erase, which invalidates earlier iterators. For text that was
    // all spaces nothing is left here, and the second erase removes an empty range.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace);
    text.erase(last.base(), text.end());
}

std::string toLower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string toUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a suffix
    // longer than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWithUpper(const std::string& word) {
    return !word.empty() && std::isupper(static_cast<unsigned char>(word.front())) != 0;
}

bool endsSentence(const std::string& word) { return !word.empty() && isSentenceEndMark(word.back()); }

bool endsWithPunctuation(const std::string& word) {
    return !word.empty() && (isPunctuationMark(word.back()) || word.back() == '!');
}

bool endsWithLineBreak(const std::string& word) { return !word.empty() && word.back() == '\n'; }

bool isPunctuationMark(char c) { return kPunctuationMarks.find(c) != std::string_view::npos; }

bool isSentenceEndMark(char c) { return c == '.' || c == '?'; }

bool isMonthName(const std::string& text) {
    return std::find(kMonthNames.begin(), kMonthNames.end(), text) != kMonthNames.end();
}

bool isDayName(const std::string& text) { return std::find(kDayNames.begin(), kDayNames.end(), text) != kDayNames.end(); }

bool isPossessiveSuffix(const std::string& text) {
    const std::string lower = toLower(text);
    return lower == PLURAL_SUFFIX || lower == POSSESSIVE_SUFFIX;
}

// True only if the whole text is one number: "3.5" passes, while "", " 3.5" and "3.5 " fail, as
// does "1e99", which overflows a float. The classic locale fixes '.' as the decimal point whatever
// the global locale is.
bool isFloatNumber(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> std::noskipws >> value;
    return !in.fail() && in.eof();
}

void capitalizeFirstLetter(std::string& word) {
    if (!word.empty()) word.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
}

// Leaves a word that already ends in '.', '?' or a line break, turns a final comma into a full
// stop ("yes," becomes "yes.") and otherwise appends one.
void ensureSentenceEnd(std::string& word) {
    if (word.empty()) return;
    const char last = word.back();
    if (last == '\n' || isSentenceEndMark(last)) return;
    if (last == ',') {
        word.back() = '.';
        return;
    }
    word.push_back('.');
}

void appendLineBreak(std::string& word) {
    if (!endsWithLineBreak(word)) word.push_back('\n');
}

void removeChars(std::string& text, std::string_view characters) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [characters](char c) { return characters.find(c) != std::string_view::npos; }),
               text.end());
}

void removeAllOccurrences(std::string& text, const std::string& substring) {
    // An empty substring would be found at 0 for ever, with nothing erased.
    if (substring.empty()) return;
    // Each search restarts at the beginning, so occurrences formed by an erase go too: removing
    // "ab" from "aabb" leaves "ab" and then nothing.
    for (std::size_t at = text.find(substring); at != std::string::npos; at = text.find(substring)) {
        text.erase(at, substring.size());
    }
}

void removePunctuation(std::string& text) { removeChars(text, kPunctuationMarks); }

std::string withoutPunctuation(const std::string& text) {
    std::string out = text;
    removePunctuation(out);
    return out;
}

std::string withoutTrailingComma(const std::string& text) {
    if (!text.empty() && text.back() == ',') return text.substr(0, text.size() - 1);
    return text;
}

std::vector<std::string> regexFindAll(const std::string& text, const std::string& pattern) {
    const std::regex expression(pattern, std::regex::ECMAScript);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

std::string regexReplace(const std::string& text, const std::string& pattern, const std::string& replacement) {
    return std::regex_replace(text, std::regex(pattern, std::regex::ECMAScript), replacement);
}

// The match takes in the spaces beside the word, so a replacement that should stay apart from its
// neighbours has to carry them: "b" replaced by " x " turns "a b c" into "a x c".
std::string replaceWord(const std::string& text, const std::string& word, const std::string& replacement) {
    return regexReplace(text, "(^| )" + word + "($| )", replacement);
}

// Picks the length by range and spreads the bits over a lead byte and continuation bytes of six
// bits each. 0xE9 takes two bytes: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string codePointToUtf8(std::uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
        out += codePointToUtf8(static_cast<std::uint32_t>(c));
    return out;
}

std::wstring utf8ToWide(const std::string& text) {
    const auto fail = [] { throw COMMON::VmsRuntimeErrorException("utf8ToWide: the text is not valid UTF-8."); };
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            fail();
        }
        // Checked before the loop reads text[i + k], so a sequence cut off at the end of the text
        // is refused.
        if (i + length > text.size())
            fail();
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                fail();
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. It
        // rejects overlong forms such as C0 80, which decodes to 0 in two bytes.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            fail();
        out += static_cast<wchar_t>(codePoint);
        i += length;
    }
    return out;
}

}  // namespace NIVRA::ASR
