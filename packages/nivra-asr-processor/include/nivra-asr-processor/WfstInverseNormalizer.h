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
#include <optional>
#include <string>
#include <vector>

#include "nivra-asr-processor/TokenElement.h"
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

    // Field orders tried per token and per group at most.
    static constexpr std::uint64_t kPermutationLimit = 729;

    // The number of field orders of a token, or nothing above limit.
    static std::optional<std::uint64_t> countPermutations(const TokenDict& token, std::uint64_t limit);
    // Consecutive groups of at most kPermutationLimit combinations; a token above
    // it throws COMMON::VmsRuntimeErrorException "Too many permutations".
    static std::vector<std::vector<TokenDict>> splitTokensToReduceNumberOfPermutations(
        const std::vector<TokenDict>& tokens);

    // "p.m." and "a.m." shortened; a bare "hundred" before a number below one
    // hundred joined into three digits ("hundred 5" is "105").
    static std::string postProcessVerbalized(const std::string& text);
    // Spoken separators of an e-mail or web address written out, spaces dropped.
    static void normalizeElectronic(std::string& text);
    // Masks the span's token values where they stand as whole words, the longest
    // first, then every digit, ':', '/' and '-'. A mask already in the text is never
    // rewritten.
    void piiFiltering(std::string& text, const std::vector<TokenDict>& tokens) const;

private:
    std::string verbalizeGroup(const std::vector<TokenDict>& group) const;

    vorlat::FstPtr tagger;
    vorlat::FstPtr verbalizer;
    bool enablePiiFiltering;
    bool enableRepetitionRemoval;
};

}  // namespace NIVRA::ASR
