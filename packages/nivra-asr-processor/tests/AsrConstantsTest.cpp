/*
 * Pins the shared word lists, number table and marker strings to exact sizes, end entries and
 * bytes, so an accidental edit or a merge of similar lists fails here.
 */
#include "nivra-asr-processor/AsrConstants.h"

#include <gtest/gtest.h>

using namespace NIVRA::ASR;

TEST(AsrConstantsTest, ListsKeepTheirOwnLengthsAndEnds) {
    EXPECT_EQ(NUMBER_WORDS.size(), 33u);
    EXPECT_EQ(NUMBER_WORDS.front(), "dot");
    EXPECT_EQ(NUMBER_WORDS.back(), "billion");
    EXPECT_EQ(CARDINAL_WORDS.size(), 32u);
    EXPECT_EQ(CARDINAL_WORDS.front(), "one");
    EXPECT_EQ(CARDINAL_WORDS.back(), "trillion");
    // Same name as the 33-entry list above, but a separate list one entry shorter, so the
    // qualifier decides which one is meant.
    EXPECT_EQ(ITN::NUMBER_WORDS.size(), 32u);
    EXPECT_EQ(ITN::NUMBER_WORDS_WITH_DOT.size(), 33u);
    EXPECT_EQ(NUMBER_NAMES_BY_VALUE.size(), 28u);
    for (const int missing : {21, 25, 29, 31, 100}) EXPECT_EQ(numberToWord.count(missing), 0u) << missing;
    EXPECT_EQ(numberToWord.at(90), "ninety");
    EXPECT_EQ(CAPITALIZED_COMMON_WORDS.size(), 4u);
    EXPECT_EQ(PII_SEMIOTIC_CLASSES.count("CREDITCARD"), 1u);
}

TEST(AsrConstantsTest, MarksAreTheirExactBytes) {
    // One character, U+2581, but three bytes in UTF-8, so size() gives 3.
    EXPECT_EQ(WORD_START_MARK, std::string("\xE2\x96\x81"));
    EXPECT_EQ(WORD_START_MARK.size(), 3u);
    EXPECT_EQ(DASH_AND_AMPERSAND, std::string({'\\', '-', '&'}));
    // A backslash followed by the letter b, two characters; the plain literal "\b" would be a
    // single backspace.
    EXPECT_EQ(WORD_BOUNDARY, std::string({'\\', 'b'}));
    EXPECT_EQ(LETTERS_WITH_SPACE.size(), 28u);
    EXPECT_EQ(LETTERS_WITH_SPACE.front(), ' ');
    EXPECT_EQ(LETTERS.size(), 27u);
    EXPECT_EQ(LETTERS.back(), '\'');
    EXPECT_EQ(LETTERS.find(' '), std::string::npos);
    // The aliases are the one constant, not copies.
    EXPECT_EQ(&wordStartMark, &WORD_START_MARK);
    EXPECT_EQ(&ITN::WORD_START_MARKER, &WORD_START_MARK);
    EXPECT_EQ(&ITN::SPECIAL_SYMBOLS, &DASH_AND_AMPERSAND);
}
