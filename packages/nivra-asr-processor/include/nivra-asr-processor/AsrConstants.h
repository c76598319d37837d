#pragma once
// The text constants every speech stage reads: alphabets, marks, number words,
// transcript tags. Defined once here; never written, so any thread reads them
// without a lock.
//
// The recognition core names them in upper case. The transcript text stages use
// the camel-case names and the normaliser its own upper-case names (in ITN::,
// where NUMBER_WORDS is the 32-word cardinal list); each is an alias of the one
// constant, so the values cannot drift apart.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace NIVRA::ASR {

inline const std::string SENTENCE_END_TOKEN = "</s>";
inline const std::string SENTENCE_START_TOKEN = "<s>";
inline const std::string UNKNOWN_TOKEN = "<unk>";

inline const std::string LETTERS_WITH_SPACE = " abcdefghijklmnopqrstuvwxyz'";
inline const std::string POSSESSIVE_SUFFIX = "'s";
inline const std::string LETTERS = "abcdefghijklmnopqrstuvwxyz'";
inline const std::string AT_SIGN = "@";
inline const std::string SENTENCE_END_MARKS = ".!?";
// An escaped hyphen and an ampersand, as written inside a character class.
inline const std::string DASH_AND_AMPERSAND = "\\-&";
inline const std::string DIGITS = "0123456789";
inline const std::string WORD_PIECE_MARK = "##";
inline const std::string HUNDRED = "hundred";
inline const std::unordered_set<std::string_view> PII_SEMIOTIC_CLASSES{"ELECTRONIC", "PHONE", "BANKACCOUNT",
                                                                       "CREDITCARD"};
// U+2581, one character of three bytes.
inline const std::string WORD_START_MARK = "\xE2\x96\x81";
inline const std::vector<std::string_view> NUMBER_WORDS{
    "dot",      "zero",     "one",     "two",       "three",    "four",     "five",    "six",    "seven",
    "eight",    "nine",     "ten",     "eleven",    "twelve",   "thirteen", "fourteen", "fifteen", "sixteen",
    "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",   "sixty",  "seventy",
    "eighty",   "ninety",   "hundred", "thousand",  "million",  "billion"};
inline const std::vector<std::string_view> CAPITALIZED_COMMON_WORDS{"i", "god", "internet", "wifi"};
inline const std::unordered_map<std::int32_t, std::string> NUMBER_NAMES_BY_VALUE{
    {0, "zero"},      {1, "one"},       {2, "two"},       {3, "three"},     {4, "four"},     {5, "five"},
    {6, "six"},       {7, "seven"},     {8, "eight"},     {9, "nine"},      {10, "ten"},     {11, "eleven"},
    {12, "twelve"},   {13, "thirteen"}, {14, "fourteen"}, {15, "fifteen"},  {16, "sixteen"}, {17, "seventeen"},
    {18, "eighteen"}, {19, "nineteen"}, {20, "twenty"},   {30, "thirty"},   {40, "forty"},   {50, "fifty"},
    {60, "sixty"},    {70, "seventy"},  {80, "eighty"},   {90, "ninety"}};
inline const std::vector<std::string> CARDINAL_WORDS{
    "one",      "two",      "three",   "four",     "five",     "six",     "seven",   "eight",
    "nine",     "ten",      "eleven",  "twelve",   "thirteen", "fourteen", "fifteen", "sixteen",
    "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",   "fifty",   "sixty",
    "seventy",  "eighty",   "ninety",  "hundred",  "thousand", "million", "billion", "trillion"};
inline const std::string PII_DATA_TAG = "<PII_DATA>";
inline const std::string PLURAL_SUFFIX = "s";
inline const std::string LAUGHTER_TAG = "[Laughter]";
inline const std::string SPACE = " ";
inline const std::string VAD_MODEL_FILE_NAME = "vad_2_0.thw";
// The regular-expression word boundary: a backslash and "b".
inline const std::string WORD_BOUNDARY = "\\b";

// Diarization and the text tags.
inline const std::string SPEAKER_LABEL_PREFIX = "speaker_";
inline const std::string CHANGE_LABEL = "CHANGE";
inline const std::string DELETE_TOKEN = "<DELETE>";
inline const std::string SELF_TOKEN = "<SELF>";

// The names of the transcript text stages.
inline const std::string& alphabetWithSpace = LETTERS_WITH_SPACE;
inline const std::string& possessiveSuffix = POSSESSIVE_SUFFIX;
inline const std::string& alphabet = LETTERS;
inline const std::string& atSign = AT_SIGN;
inline const std::string& sentenceEndMarks = SENTENCE_END_MARKS;
inline const std::string& vocabularySpecialChars = DASH_AND_AMPERSAND;
inline const std::string& digits = DIGITS;
inline const std::string& subwordPrefix = WORD_PIECE_MARK;
inline const std::string& hundredWord = HUNDRED;
inline const std::unordered_set<std::string_view>& piiSemioticClasses = PII_SEMIOTIC_CLASSES;
inline const std::string& wordStartMark = WORD_START_MARK;
inline const std::vector<std::string_view>& piiNumberWords = NUMBER_WORDS;
inline const std::vector<std::string_view>& piiProperNounExceptions = CAPITALIZED_COMMON_WORDS;
inline const std::unordered_map<std::int32_t, std::string>& numberToWord = NUMBER_NAMES_BY_VALUE;
inline const std::vector<std::string>& numberWords = CARDINAL_WORDS;
inline const std::string& piiMask = PII_DATA_TAG;
inline const std::string& sSuffix = PLURAL_SUFFIX;
inline const std::string& laughterEvent = LAUGHTER_TAG;
inline const std::string& space = SPACE;
inline const std::string& regexWordBoundary = WORD_BOUNDARY;
inline const std::string& speakerLabelPrefix = SPEAKER_LABEL_PREFIX;
inline const std::string& changeLabel = CHANGE_LABEL;
inline const std::string& deleteToken = DELETE_TOKEN;
inline const std::string& selfToken = SELF_TOKEN;

// The names of the inverse normaliser.
namespace ITN {
inline const std::string& ALPHABET_WITH_SPACE = LETTERS_WITH_SPACE;
inline const std::string& ALPHABET = LETTERS;
inline const std::string& DIGITS = ASR::DIGITS;
inline const std::string& SENTENCE_END_MARKS = ASR::SENTENCE_END_MARKS;
inline const std::string& SPECIAL_SYMBOLS = DASH_AND_AMPERSAND;
inline const std::string& SPACE = ASR::SPACE;
inline const std::string& AT_SIGN = ASR::AT_SIGN;
inline const std::string& APOSTROPHE_S = POSSESSIVE_SUFFIX;
inline const std::string& LETTER_S = PLURAL_SUFFIX;
inline const std::string& WORD_PIECE_PREFIX = WORD_PIECE_MARK;
inline const std::string& WORD_START_MARKER = WORD_START_MARK;
inline const std::string& WORD_BOUNDARY = ASR::WORD_BOUNDARY;
inline const std::string& HUNDRED_WORD = HUNDRED;
inline const std::string& PII_DATA_TAG = ASR::PII_DATA_TAG;
inline const std::string& LAUGHTER_TAG = ASR::LAUGHTER_TAG;
inline const std::vector<std::string_view>& NUMBER_WORDS_WITH_DOT = ASR::NUMBER_WORDS;
// The cardinal list: the normaliser's NUMBER_WORDS has no "dot" and no "zero".
inline const std::vector<std::string>& NUMBER_WORDS = CARDINAL_WORDS;
inline const std::vector<std::string_view>& PII_EXEMPT_WORDS = CAPITALIZED_COMMON_WORDS;
inline const std::unordered_set<std::string_view>& ALWAYS_WFST_CLASSES = PII_SEMIOTIC_CLASSES;
inline const std::unordered_map<std::int32_t, std::string>& NUMBER_NAMES = NUMBER_NAMES_BY_VALUE;
}  // namespace ITN

}  // namespace NIVRA::ASR
