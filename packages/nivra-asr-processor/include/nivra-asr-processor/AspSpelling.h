#pragma once
#include <string>
#include <unordered_set>

namespace NIVRA::ASR {

// One spelling the speller proposes for a word, or a variant of a vocabulary line:
// the text as the word-piece model decodes it, and the sum of the log-probabilities
// of its pieces, rounded to the requested decimals (0 for a word added as itself).
struct AspSpelling {
    std::string text;
    float score = 0.0f;

    bool operator==(const AspSpelling&) const = default;
};

using AspVariant = AspSpelling;

// The word lists of the speech container ("cvStopWords", "cvAspCommonWords").
using WordSet = std::unordered_set<std::string>;

}  // namespace NIVRA::ASR
