#pragma once
// Small text functions shared by the recognition core, the transcript stages and
// the inverse normaliser. They work on bytes of UTF-8 text in the classic locale:
// only ASCII letters are letters or change case; other bytes pass unchanged.
// Free functions without state, reentrant.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::ASR {

// Without a delimiter: parts between spaces, empty ones dropped. With one: every
// part, empty ones included, and an empty last part after a final delimiter.
std::vector<std::string> split(const std::string& text, std::optional<char> delimiter = std::nullopt);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
void trim(std::string& text);
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
bool startsWithUpper(const std::string& word);
bool endsSentence(const std::string& word);
bool endsWithPunctuation(const std::string& word);
bool endsWithLineBreak(const std::string& word);
bool isPunctuationMark(char c);
bool isSentenceEndMark(char c);
bool isMonthName(const std::string& text);
bool isDayName(const std::string& text);
bool isPossessiveSuffix(const std::string& text);
// One float read by stream extraction that takes the whole text, no leading space.
bool isFloatNumber(const std::string& text);
void capitalizeFirstLetter(std::string& word);
// ',' becomes '.', '.', '?' and a line break stay, anything else gets a '.'.
void ensureSentenceEnd(std::string& word);
void appendLineBreak(std::string& word);
void removeChars(std::string& text, std::string_view characters);
// Erases the substring until none is left, searching from the start each time,
// so an occurrence formed by a removal goes too. The substring is removed whole,
// never byte by byte.
void removeAllOccurrences(std::string& text, const std::string& substring);
void removePunctuation(std::string& text);
std::string withoutPunctuation(const std::string& text);
std::string withoutTrailingComma(const std::string& text);
// ECMAScript regular expressions; callers pass fixed patterns.
std::vector<std::string> regexFindAll(const std::string& text, const std::string& pattern);
std::string regexReplace(const std::string& text, const std::string& pattern, const std::string& replacement);
// Replaces the word with its boundary spaces: "(^| )" + word + "($| )".
std::string replaceWord(const std::string& text, const std::string& word, const std::string& replacement);

// UTF-8 of one code point (encoded as given: no check that it is a scalar value).
std::string codePointToUtf8(std::uint32_t codePoint);
// Every code point of the text in UTF-8.
std::string wideToUtf8(const std::wstring& text);
// Strict: text that is not well-formed UTF-8 (overlong forms, surrogates, truncated
// sequences, values beyond U+10FFFF) throws COMMON::VmsRuntimeErrorException.
std::wstring utf8ToWide(const std::string& text);

// The most frequent value among values[start, end); of equally frequent values the
// one met first in the range. An empty range, or one past the list, fails the assertion.
template <typename Value>
Value findMostCommon(const std::vector<Value>& values, std::uint64_t start, std::uint64_t end) {
    if (start >= end || end > values.size())
        COMMON::handleAssert("Invalid start and end indices", "audio/frame_processors/asr/src/nivra_asrutils", 212,
                             "findMostCommon");
    std::unordered_map<Value, std::uint64_t> counts;
    for (std::uint64_t i = start; i < end; ++i)
        ++counts[values[i]];
    std::uint64_t best = start;
    for (std::uint64_t i = start + 1; i < end; ++i)
        if (counts[values[i]] > counts[values[best]])
            best = i;
    return values[best];
}

// The month names without "may", and the day names, lower case.
extern const std::vector<std::string> kMonthNames;
extern const std::vector<std::string> kDayNames;

}  // namespace NIVRA::ASR
