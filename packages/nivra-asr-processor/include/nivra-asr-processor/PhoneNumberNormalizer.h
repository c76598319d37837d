#pragma once
// The rule-based path of phone, telephone and bank-account spans: runs of spoken
// number words become formatted numbers, other words stay, and the pieces come
// back as tokens of the tagger's shape so that personal data can be masked.
// Whole lowercase English words separated by spaces; stateless, reentrant.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/TokenElement.h"

namespace NIVRA::ASR {

struct PhoneSegment {
    bool isNumber = false;
    std::string text;
};

struct PhoneNormalization {
    std::string text;
    // One token per segment: "tokens" -> { "number_part" or "name" -> written text }.
    std::vector<TokenDict> tokens;
};

PhoneNormalization normalizePhoneSpan(const std::string& spanText);

namespace Text {

struct NumberRuns {
    std::vector<std::string> texts;
    // Word ranges [start, end) of the runs.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// Words [start, end) joined with separator; end < start throws
// COMMON::VmsInvalidParameterException, an end beyond the words stops at the last.
std::string joinRange(const std::vector<std::string>& words, std::size_t start, std::size_t end,
                      const std::string& separator);

// The runs of number words; "hundred" continues a run but never opens one.
NumberRuns findNumberRuns(const std::string& spanText);

// One run of number words to its digits, grouped by length ("+1 234-567-8901").
std::string wfstPhoneNumber(const std::string& text);

std::string formatPhoneDigits(const std::vector<std::string>& pieces, bool plus);

}  // namespace Text

}  // namespace NIVRA::ASR
