/*
 * Writes parsed tokens back to text in each field order that is allowed.
 * serializeTokenPermutations and serializeInOrder call each other through nested dicts, so inner
 * orders multiply the outer ones. TokenPermutations computes the texts of each token of a group up
 * front, and next joins one combination per call until it returns nullopt.
 */
#include "nivra-asr-processor/TokenPermutations.h"

#include <algorithm>
#include <numeric>

namespace NIVRA::ASR {

namespace {

const std::string kPreserveOrder = "preserve_order";

// The serialisations of the fields in the order given by positions.
std::vector<std::string> serializeInOrder(const TokenDict& fields, const std::vector<std::size_t>& order) {
    std::vector<std::string> partials{std::string()};
    for (const std::size_t index : order) {
        const auto& [key, element] = fields[index];
        if (element.isString()) {
            for (std::string& partial : partials)
                partial += key + ": \"" + element.asString() + "\" ";
        } else if (element.isDict()) {
            // Each text so far is paired with each inner one: 2 partials and 3 inner texts give 6.
            const std::vector<std::string> inner = serializeTokenPermutations(element.asDict());
            std::vector<std::string> combined;
            combined.reserve(partials.size() * inner.size());
            for (const std::string& partial : partials) {
                for (const std::string& text : inner)
                    combined.push_back(partial + " " + key + " { " + text + "} ");
            }
            partials = std::move(combined);
        } else {
            // The parser only creates the flag as true.
            for (std::string& partial : partials)
                partial += key + ": true ";
        }
    }
    return partials;
}

}  // namespace

std::vector<std::string> serializeTokenPermutations(const TokenDict& fields) {
    std::vector<std::size_t> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    const bool preserveOrder =
        std::any_of(fields.begin(), fields.end(), [](const auto& field) { return field.first == kPreserveOrder; });
    std::vector<std::string> result;
    // The body runs once even for a dict without fields and gives one empty text, so no token ends
    // up without a serialisation. Three string fields give 3! = 6 texts; with the flag among the
    // fields, the written order is the sole one at this level.
    do {
        for (std::string& text : serializeInOrder(fields, order))
            result.push_back(std::move(text));
    } while (!preserveOrder && std::next_permutation(order.begin(), order.end()));
    return result;
}

TokenPermutations::TokenPermutations(const std::vector<TokenDict>& group) : m_choice(group.size(), 0) {
    m_serialisations.reserve(group.size());
    for (const TokenDict& token : group)
        m_serialisations.push_back(serializeTokenPermutations(token));
}

std::optional<std::string> TokenPermutations::next() {
    if (m_exhausted)
        return std::nullopt;
    std::string candidate;
    for (std::size_t i = 0; i < m_serialisations.size(); ++i)
        candidate += m_serialisations[i][m_choice[i]];
    // An odometer whose last token turns fastest.
    std::size_t i = m_choice.size();
    // With 2 and 3 serialisations, the choice 0,2 has its last digit full, so i stops at 1, the
    // first digit becomes 1 and the last returns to 0.
    while (i > 0 && m_choice[i - 1] + 1 >= m_serialisations[i - 1].size())
        --i;
    if (i == 0) {
        m_exhausted = true;
    } else {
        ++m_choice[i - 1];
        std::fill(m_choice.begin() + static_cast<std::ptrdiff_t>(i), m_choice.end(), 0);
    }
    return candidate;
}

}  // namespace NIVRA::ASR
