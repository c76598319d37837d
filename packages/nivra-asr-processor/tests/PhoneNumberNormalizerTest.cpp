/*
 * Checks how spoken digits become written phone numbers. Text::findNumberRuns picks the stretches
 * of number words out of a span, Text::wfstPhoneNumber writes one such stretch as digits, and
 * normalizePhoneSpan returns the span's new text together with a token list that keeps the other
 * words. The tests take the writing of a single run first, then whole spans, then the helpers for
 * ranges and runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "CapturedLog.h"
#include "nivra-asr-processor/PhoneNumberNormalizer.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

// The separator goes before every word but the first, so the result has no space at either end,
// and zero times gives an empty text.
std::string repeat(const std::string& word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? " " : "") + word;
    return text;
}

// The token list as "key=value" per token.
std::vector<std::string> describe(const std::vector<TokenDict>& tokens) {
    // Each token is a dictionary with the single key "tokens", whose value is again a dictionary
    // with one entry. {tokens: {name: call}} becomes "name=call".
    std::vector<std::string> parts;
    for (const TokenDict& token : tokens) {
        EXPECT_EQ(token.size(), 1u);
        EXPECT_EQ(token[0].first, "tokens");
        const TokenDict& inner = token[0].second.asDict();
        EXPECT_EQ(inner.size(), 1u);
        parts.push_back(inner[0].first + "=" + inner[0].second.asString());
    }
    return parts;
}

}  // namespace

TEST(PhoneNumberNormalizerTest, RunsBecomeFormattedNumbers) {
    // "hundred" stands for two zeros that a following number fills: 5 gives 500, 503 or 523, but
    // "oh" is appended and gives 5000. The digit count picks the layout: 10 digits give 3-3-4, 11
    // to 13 after a plus put the rest in front as a prefix, 14 give 4-6-4, 15 give 4-6-5 and 16
    // four groups of four. The plus is dropped at 10 and 14 digits and kept at 7.
    const std::pair<std::string, std::string> cases[] = {
        {"plus one two three four five six seven eight nine zero one", "+1 234-567-8901"},
        {"one two three four five six seven eight nine zero", "123-456-7890"},
        {"plus one two three four five six seven eight nine zero", "123-456-7890"},
        {"double five", "55"},
        {"triple oh", "000"},
        {"double ten", "double10"},
        {"double hundred", "double00"},
        {"five hundred", "500"},
        {"five hundred three", "503"},
        {"five hundred twelve", "512"},
        {"five hundred twenty", "520"},
        {"five hundred twenty three", "523"},
        {"five hundred oh", "5000"},
        {"hundred", "00"},
        {"hundred five", "05"},
        {"hundred oh", "000"},
        {"hundred twenty oh", "200"},
        {"twenty", "20"},
        {"twenty three", "23"},
        {"twenty oh", "200"},
        {"one plus two", "12"},
        {"plus", "+"},
        {"   ", ""},
        {repeat("four", 16), "4444 4444 4444 4444"},
        {repeat("four", 15), "4444 444444 44444"},
        {"plus " + repeat("seven", 7), "+7777777"},
        {"plus " + repeat("two", 12), "+22 222-222-2222"},
        {"plus " + repeat("two", 13), "+222 222-222-2222"},
        {"plus " + repeat("two", 14), "2222 222222 2222"},
    };
    for (const auto& [run, written] : cases) {
        EXPECT_EQ(Text::wfstPhoneNumber(run), written) << run;
    }
    // An empty run is refused, whereas one of blanks only, in the table above, gives an empty
    // result.
    EXPECT_THROW(Text::wfstPhoneNumber(""), VmsInvalidParameterException);
}

// The words around an unknown one are the caller's number: only the word is logged.
TEST(PhoneNumberNormalizerTest, UnknownWordIsLoggedWithoutTheNumber) {
    CapturedLog log;
    // A plus counts only at the start of a run. Here it is skipped with an error line, and the
    // digits on both sides still join.
    EXPECT_EQ(Text::wfstPhoneNumber("five five plus five"), "555");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, "ASR::Text::wfstPhoneNumber: Unknown word: plus");
    EXPECT_EQ(log.lines[0].second, CapturedLog::Level::Error);
}

TEST(PhoneNumberNormalizerTest, SpansKeepTheirOtherWords) {
    const struct {
        std::string span;
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"call nine one one now", "call 911 now", {"name=call", "number_part=911", "name=now"}},
        {"no  numbers here", "no  numbers here", {"name=no  numbers here"}},
        {"five five five", "555", {"number_part=555"}},
        {"x hundred five", "x hundred 5", {"name=x hundred", "number_part=5"}},
        {"one two and three", "12 and 3", {"number_part=12", "name=and", "number_part=3"}},
        {"my {un} pin is four four", "my {un} pin is 44", {"name=my {un} pin is", "number_part=44"}},
    };
    for (const auto& c : cases) {
        // "hundred" cannot open a run, so in "x hundred five" it stays with the name and only
        // "five" is converted. A span without any run keeps its double space.
        const PhoneNormalization result = normalizePhoneSpan(c.span);
        EXPECT_EQ(result.text, c.text) << c.span;
        EXPECT_EQ(describe(result.tokens), c.tokens) << c.span;
    }
}

TEST(PhoneNumberNormalizerTest, JoinRangeAndRuns) {
    const std::vector<std::string> words{"a", "b", "c"};
    EXPECT_EQ(Text::joinRange(words, 0, 3, " "), "a b c");
    EXPECT_EQ(Text::joinRange(words, 1, 1, " "), "");
    // An end beyond the list is cut to its size, so only b and c are joined; a start after the end
    // is refused.
    EXPECT_EQ(Text::joinRange(words, 1, 9, "-"), "b-c");
    EXPECT_THROW(Text::joinRange(words, 2, 1, " "), VmsInvalidParameterException);

    const Text::NumberRuns runs = Text::findNumberRuns("hundred one hundred x double y five");
    EXPECT_EQ(runs.texts, (std::vector<std::string>{"one hundred", "double", "five"}));
    // Ranges count words and exclude their end: "one hundred" is words 1 and 2, written {1, 3}.
    // "double" opens a run even with no digit after it.
    EXPECT_EQ(runs.ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {4, 5}, {6, 7}}));
}
