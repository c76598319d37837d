#pragma once
// Makes a stream spell a recurring name one way: words that behave like uncertain
// proper nouns are clustered by string similarity and every capitalised word of a
// cluster gets the cluster's chosen spelling as its hotword text.
//
// Threading: holds only its parameters; groupNames runs on the processor's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

class NamesGrouper {
public:
    NamesGrouper(float distanceThreshold, float maxConfidence, float lengthRatio, std::uint64_t minNameLength);

    // Only hotword texts change. Words and tags of different sizes, or more
    // candidate names than the clustering takes, are refused with
    // VmsInvalidParameterException before any change.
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
