#pragma once
// Makes a stream spell a recurring name one way: words that behave like uncertain
// proper nouns are clustered by string similarity and every capitalised word of a
// cluster gets the cluster's chosen spelling as its hotword text.
//
// Threading: holds only its parameters; groupNames runs on the processor's thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

class NamesGrouper {
public:
    // A call holds the n x n distances of its names and compares every pair of them,
    // a pair costing the product of the two lengths; 8000 names took 6.4 s and 285 MB.
    // So a call groups at most kMaxNames names of at most kMaxTotalNameBytes between
    // them, those said most often first: at most 4 MB of distances and 18 M byte
    // pairs, under half a second at worst. A stream holds dozens of names. A word
    // longer than kMaxNameBytes is no spoken name.
    static constexpr std::size_t kMaxNames = 1000;
    static constexpr std::size_t kMaxTotalNameBytes = 6000;
    static constexpr std::size_t kMaxNameBytes = 32;

    NamesGrouper(float distanceThreshold, float maxConfidence, float lengthRatio, std::uint64_t minNameLength);

    // Only hotword texts change. Words and tags of different sizes are refused with
    // VmsInvalidParameterException before any change. Names beyond the bounds above
    // are left as they are, with one warning.
    void groupNames(std::vector<WordTs>& words, const std::vector<PcTag>& pcTags) const;

    // 2 * matched bytes / total bytes, the matched blocks found longest first.
    static float nameSimilarity(const std::string& a, const std::string& b);

private:
    float distanceThreshold;
    float maxConfidence;
    float lengthRatio;
    std::uint64_t minNameLength;
};

}  // namespace NIVRA::ASR
