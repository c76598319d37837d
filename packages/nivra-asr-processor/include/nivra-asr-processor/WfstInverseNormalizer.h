#pragma once
// Spoken form to written form for one span of recognised words, through the
// model's tagger and verbaliser grammars; phone and bank-account numbers take
// the rule-based phone path, and personal data can be masked in the result.
//
// Built once by the punctuation step and read-only afterwards: inverseNormalize
// keeps nothing between calls. A span that cannot be normalised is an exception
// (the caller skips that span); the normaliser stays usable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlat/FstOperations.h"

namespace NIVRA::ASR {

class WfstInverseNormalizer {
public:
    using Blob = std::shared_ptr<const std::vector<std::uint8_t>>;

    // tagger and verbalizer hold the grammar archives ("wfstTagger", "wfstVerbalizer").
    WfstInverseNormalizer(const Blob& tagger, const Blob& verbalizer, bool enablePiiFiltering,
                          bool enableRepetitionRemoval);
    WfstInverseNormalizer(const WfstInverseNormalizer&) = delete;
    WfstInverseNormalizer& operator=(const WfstInverseNormalizer&) = delete;
    ~WfstInverseNormalizer();

    // spanText is the span's words joined by single spaces; semioticClass its class label.
    std::string inverseNormalize(const std::string& spanText, const std::string& semioticClass) const;

private:
    vorlat::FstPtr tagger;
    vorlat::FstPtr verbalizer;
    bool enablePiiFiltering;
    bool enableRepetitionRemoval;
};

}  // namespace NIVRA::ASR
