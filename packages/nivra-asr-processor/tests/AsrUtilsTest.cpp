#include "nivra-asr-processor/AsrUtils.h"

#include <gtest/gtest.h>

using namespace NIVRA::ASR;

namespace {
using Parts = std::vector<std::string>;
}

TEST(AsrUtilsTest, SplitsAndJoins) {
    EXPECT_EQ(split("  a  b "), (Parts{"a", "b"}));
    EXPECT_EQ(split("a\tb c"), (Parts{"a\tb", "c"}));
    EXPECT_TRUE(split("").empty());
    EXPECT_EQ(split("a,,b", ','), (Parts{"a", "", "b"}));
    EXPECT_EQ(split(",a", ','), (Parts{"", "a"}));
    EXPECT_EQ(split("a,b,", ','), (Parts{"a", "b", ""}));
    EXPECT_EQ(split("", ','), (Parts{""}));
    EXPECT_EQ(split("a b", ','), (Parts{"a b"}));
    EXPECT_EQ(join({"a"}, "-"), "a");
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join({}, ", "), "");
}

TEST(AsrUtilsTest, EditsWordsInPlace) {
    const struct {
        const char* in;
        const char* sentenceEnd;
        const char* capitalised;
        const char* lineBreak;
    } words[] = {
        {"ok", "ok.", "Ok", "ok\n"},          {"ok,", "ok.", "Ok,", "ok,\n"},   {"ok?", "ok?", "Ok?", "ok?\n"},
        {"ok.", "ok.", "Ok.", "ok.\n"},       {"ok\n", "ok\n", "Ok\n", "ok\n"}, {"wow!", "wow!.", "Wow!", "wow!\n"},
        {"", "", "", "\n"},                   {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9.", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9\n"},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.in);
        std::string a = w.in, b = w.in, c = w.in;
        ensureSentenceEnd(a);
        capitalizeFirstLetter(b);
        appendLineBreak(c);
        EXPECT_EQ(a, w.sentenceEnd);
        EXPECT_EQ(b, w.capitalised);
        EXPECT_EQ(c, w.lineBreak);
    }
    std::string spaces = " \t\n ";
    trim(spaces);
    EXPECT_EQ(spaces, "");
    std::string padded = "  a b \n";
    trim(padded);
    EXPECT_EQ(padded, "a b");
}

TEST(AsrUtilsTest, RemovesWholeSubstringsOnly) {
    std::string joined = "aabb";
    removeAllOccurrences(joined, "ab");
    EXPECT_EQ(joined, "");
    // The word-start mark goes as its three bytes; a character sharing a byte stays.
    std::string marked = "\xE2\x96\x81" "caf\xC3\xA9 \xE2\x96\x82";
    removeAllOccurrences(marked, "\xE2\x96\x81");
    EXPECT_EQ(marked, "caf\xC3\xA9 \xE2\x96\x82");
    std::string unchanged = "abc";
    removeAllOccurrences(unchanged, "");
    EXPECT_EQ(unchanged, "abc");
    EXPECT_EQ(withoutPunctuation("a.b,c?d!"), "abcd!");
    EXPECT_EQ(withoutTrailingComma("a,,"), "a,");
    std::string hashes = "to##day";
    removeChars(hashes, "#");
    EXPECT_EQ(hashes, "today");
}

TEST(AsrUtilsTest, TestsWordsAndCharacters) {
    EXPECT_FALSE(isMonthName("may"));
    EXPECT_FALSE(isMonthName("January"));
    EXPECT_TRUE(isMonthName("december"));
    EXPECT_TRUE(isDayName("sunday"));
    EXPECT_TRUE(isPossessiveSuffix("'S"));
    EXPECT_TRUE(isPossessiveSuffix("s"));
    EXPECT_FALSE(isPossessiveSuffix("es"));
    for (const char* yes : {"1.5", "-3", "2e3"}) EXPECT_TRUE(isFloatNumber(yes)) << yes;
    for (const char* no : {"", " 1", "1.5 ", "1,5", "abc", "1e99"}) EXPECT_FALSE(isFloatNumber(no)) << no;
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_TRUE(endsWith("abc", "bc"));
    EXPECT_FALSE(endsWith("c", "bc"));
    EXPECT_TRUE(startsWithUpper("Abc"));
    EXPECT_FALSE(startsWithUpper(""));
    EXPECT_TRUE(endsSentence("a?"));
    EXPECT_FALSE(endsSentence("a!"));
    EXPECT_TRUE(endsWithPunctuation("a!"));
    EXPECT_TRUE(endsWithLineBreak("a\n"));
    EXPECT_EQ(toUpper("ab\xC3\xA9"), "AB\xC3\xA9");
    EXPECT_EQ(toLower("AB"), "ab");
}

TEST(AsrUtilsTest, RegularExpressions) {
    EXPECT_EQ(regexFindAll("a1 b22 c", "[0-9]+"), (Parts{"1", "22"}));
    EXPECT_EQ(regexReplace("a1b2", "([0-9])", "<$1>"), "a<1>b<2>");
    EXPECT_EQ(replaceWord("a dash b", "dash", "-"), "a-b");
    EXPECT_EQ(replaceWord("x dash dash y", "dash", "-"), "x-dash y");
    EXPECT_EQ(replaceWord("dash", "dash", "-"), "-");
}
