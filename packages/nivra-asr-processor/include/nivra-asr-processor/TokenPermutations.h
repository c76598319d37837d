#pragma once
// The field orders of tokens, for a verbaliser that accepts each token's fields in
// one order only. A generator over a group of tokens yields, one at a time, the
// group's token text with every combination of the tokens' field orders, first
// the order the tagger printed; the combinations are never held all at once.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "nivra-asr-processor/TokenElement.h"

namespace NIVRA::ASR {

// The fields of a token serialised in every admissible order (only the given
// order when a field is "preserve_order"), each item followed by a space and a
// nested dict written as " key { ... } ".
std::vector<std::string> serializeTokenPermutations(const TokenDict& fields);

class TokenPermutations {
public:
    explicit TokenPermutations(const std::vector<TokenDict>& group);

    // The next candidate, or nothing once every combination has been given.
    std::optional<std::string> next();

private:
    std::vector<std::vector<std::string>> m_serialisations;
    std::vector<std::size_t> m_choice;
    bool m_exhausted = false;
};

}  // namespace NIVRA::ASR
