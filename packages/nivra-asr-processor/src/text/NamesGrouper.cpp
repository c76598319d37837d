/*
 * Finds words often tagged as capitalised and recognised with limited confidence, groups those
 * that look like spellings of one name, and gives each group one spelling through the hotword
 * field, leaving the text itself alone. groupNames counts the tags per text, collects candidate
 * names in a dictionary and caps their number and total size. Pairwise spelling distances then
 * feed an agglomerative clustering, whose clusters may be cut by length before a spelling is
 * chosen. A last pass over the words writes the result.
 */
#include "nivra-asr-processor/NamesGrouper.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "nivra-asr-processor/AgglomerativeClustering.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/Logger.h"
#include "nivra-common/Matrix.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// A text tagged 'U' once in five occurrences just passes, because 0.2 as a float widens to
// slightly more than the double 0.2. Once in six does not.
constexpr double kMinCapitalizedRatio = 0.2;
constexpr std::array<std::string_view, 19> kCalendarWords{
    "january", "february", "march",  "april",   "may",       "june",     "july",   "august",   "september", "october",
    "november", "december", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

struct ProperNoun {
    double confidence = 0.0;
    std::string hotword;
    std::size_t occurrences = 0;
};

struct Block {
    std::size_t a;
    std::size_t b;
    std::size_t length;
};

// Collects the longest common run from every pair of start positions, then keeps runs greedily
// from the longest down. A run that conflicts with a kept one is dropped whole, not trimmed. The
// result is ordered by length, not by position.
std::vector<Block> findMatchingBlocks(const std::string& a, const std::string& b) {
    std::vector<Block> candidates;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            std::size_t k = 0;
            while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k])
                ++k;
            if (k > 0)
                candidates.push_back({i, j, k});
        }
    }
    // The sort is stable, so among runs of equal length the one that starts earliest in a, then in
    // b, is tried first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Block& x, const Block& y) { return x.length > y.length; });
    std::vector<Block> kept;
    for (const Block& y : candidates) {
        const bool conflicts = std::any_of(kept.begin(), kept.end(), [&y](const Block& x) {
            const bool overlapA = y.a < x.a + x.length && x.a < y.a + y.length;
            const bool overlapB = y.b < x.b + x.length && x.b < y.b + y.length;
            // Kept runs must appear in the same order in both strings. For "ab" and "ba" the run
            // "a" is kept, and "b" is refused because it comes after "a" in one string and before
            // it in the other.
            const bool crosses = (y.a < x.a && y.b > x.b) || (y.a > x.a && y.b < x.b);
            return overlapA || overlapB || crosses;
        });
        if (!conflicts)
            kept.push_back(y);
    }
    return kept;
}

}  // namespace

// lengthRatio is the smallest allowed ratio of a shorter name to the next longer one in a cluster.
// It is used as a divisor, so it has to be above zero.
NamesGrouper::NamesGrouper(float distanceThreshold, float maxConfidence, float lengthRatio,
                           std::uint64_t minNameLength)
    : distanceThreshold(distanceThreshold),
      maxConfidence(maxConfidence),
      lengthRatio(lengthRatio),
      minNameLength(minNameLength) {}

// Twice the matched bytes over the total bytes: "anna" and "hanna" share a run of 4, which gives 8
// / 9, about 0.89. Identical names give 1, and names with no byte in common give 0.
float NamesGrouper::nameSimilarity(const std::string& a, const std::string& b) {
    // Two empty strings would otherwise divide zero by zero.
    if (a.empty() && b.empty())
        return 1.0F;
    std::size_t matched = 0;
    for (const Block& block : findMatchingBlocks(a, b))
        matched += block.length;
    return static_cast<float>(2.0 * static_cast<double>(matched) / static_cast<double>(a.size() + b.size()));
}

// If either vector is empty the call does nothing, even when the other is not. Only two filled
// vectors of different sizes are refused.
void NamesGrouper::groupNames(std::vector<WordTs>& words, const std::vector<PcTag>& pcTags) const {
    if (words.empty() || pcTags.empty())
        return;
    if (words.size() != pcTags.size())
        throw COMMON::VmsInvalidParameterException("Words and pcTags sizes are different");

    // How often each exact text is tagged 'U'.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> counts;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto& [upper, total] = counts[words[i].text];
        ++total;
        if (pcTags[i].capitalisation == 'U')
            ++upper;
    }

    // The names in order of first occurrence, each with its most confident hotword text.
    std::vector<std::string> names;
    std::unordered_map<std::string, ProperNoun> dictionary;
    std::size_t tooLong = 0;
    for (const WordTs& word : words) {
        const auto found = counts.find(word.text);
        if (found == counts.end())
            throw COMMON::VmsInvalidParameterException(
                "NamesGrouper::createProperNounsDict: Word not found in freqs map");
        const float ratio =
            static_cast<float>(found->second.first) / static_cast<float>(found->second.second);
        // Confidence is tested per occurrence, so a name enters through its uncertain occurrences
        // and confident ones add nothing to the dictionary. The length is tested before the
        // possessive endings are removed.
        if (!(ratio >= kMinCapitalizedRatio && word.confidence < static_cast<double>(maxConfidence) &&
              word.text.size() >= minNameLength))
            continue;
        std::string name = word.text;
        removeAllOccurrences(name, "'s");
        removeAllOccurrences(name, "s'");
        if (std::find(kCalendarWords.begin(), kCalendarWords.end(), name) != kCalendarWords.end())
            continue;
        // Comparing two names tries every pair of byte positions, so very long words are counted
        // for the log and left out.
        if (name.size() > kMaxNameBytes) {
            ++tooLong;
            continue;
        }
        // try_emplace leaves an existing entry as it is. Below, a more confident occurrence
        // replaces the confidence and the hotword together but carries the occurrence count over.
        const auto [entry, added] = dictionary.try_emplace(name, ProperNoun{word.confidence, word.hotword});
        ++entry->second.occurrences;
        if (added)
            names.push_back(name);
        else if (word.confidence > entry->second.confidence)
            entry->second = {word.confidence, word.hotword, entry->second.occurrences};
    }
    std::size_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    if (names.size() > kMaxNames || bytes > kMaxTotalNameBytes) {
        // The names said most often are the ones worth one spelling; the rest keep theirs.
        std::vector<std::string> frequent = names;
        // Names that occur equally often keep their order of first occurrence.
        std::stable_sort(frequent.begin(), frequent.end(), [&dictionary](const std::string& x, const std::string& y) {
            return dictionary.at(x).occurrences > dictionary.at(y).occurrences;
        });
        std::unordered_set<std::string> kept;
        bytes = 0;
        for (const std::string& name : frequent) {
            if (kept.size() == kMaxNames)
                break;
            // A name that would exceed the byte limit is skipped rather than ending the loop,
            // since a shorter one further on may still fit.
            if (bytes + name.size() > kMaxTotalNameBytes)
                continue;
            bytes += name.size();
            kept.insert(name);
        }
        // Filtering names, instead of taking over the sorted copy, preserves the order of first
        // occurrence for the steps below.
        std::erase_if(names, [&kept](const std::string& name) { return kept.count(name) == 0; });
    }
    if (tooLong > 0 || names.size() < dictionary.size())
        COMMON::Logger::getInstance().log(
            COMMON::Logger::Level::Warning,
            "NamesGrouper::groupNames: " + std::to_string(dictionary.size()) + " candidate names, " +
                std::to_string(names.size()) + " grouped; " + std::to_string(tooLong) + " words longer than " +
                std::to_string(kMaxNameBytes) + " bytes left out");
    if (names.size() < 2)
        return;

    const std::uint64_t n = names.size();
    Containers::Matrix distances(n, n);
    // The distance is 0 for equal spellings and 1 for names with nothing in common. Only cells
    // with j < i are filled, one for each pair.
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < i; ++j)
            distances[i][j] = 1.0F - nameSimilarity(names[i], names[j]);
    const AgglomerativeClustering clustering(AgglomerativeClustering::Linkage::Average,
                                             AgglomerativeClustering::Affinity::Precomputed, std::nullopt,
                                             distanceThreshold);
    const std::vector<std::uint64_t> labels = clustering.fitPredict(distances);

    std::map<std::uint64_t, std::vector<std::string>> clusters;
    for (std::uint64_t i = 0; i < n; ++i)
        clusters[labels[i]].push_back(names[i]);

    // A cluster is cut where the next name is much longer than the one before.
    std::vector<std::vector<std::string>> cut;
    for (auto& [label, members] : clusters) {
        static_cast<void>(label);
        if (members.size() < 2) {
            cut.push_back(std::move(members));
            continue;
        }
        std::stable_sort(members.begin(), members.end(),
                         [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
        std::size_t j = 0;
        // Stops at the first jump in length. With lengthRatio 0.75 the limit is about 1.33, so
        // lengths 4, 5 and 8 pass 5 / 4 = 1.25 and stop at 8 / 5 = 1.6, leaving {4, 5} and {8}.
        for (; j + 1 < members.size(); ++j)
            if (static_cast<float>(members[j + 1].size()) / static_cast<float>(members[j].size()) > 1.0F / lengthRatio)
                break;
        if (j + 1 < members.size()) {
            // The longer names are copied out before resize drops them. They form one group and
            // are not cut again.
            cut.emplace_back(members.begin() + static_cast<std::ptrdiff_t>(j + 1), members.end());
            members.resize(j + 1);
        }
        cut.push_back(std::move(members));
    }

    // The spelling of each cluster: the hotword text of its first name that has one,
    // else its most confident name.
    std::unordered_map<std::string, std::string> canonicalOf;
    for (const std::vector<std::string>& members : cut) {
        if (members.size() < 2)
            continue;
        std::string canonical;
        double best = 0.0;
        // Members are ordered by length here, so the shortest name with a hotword decides. Because
        // the confidence test is strict, a tie keeps the earlier, shorter name.
        for (const std::string& name : members) {
            const ProperNoun& noun = dictionary.at(name);
            if (!noun.hotword.empty()) {
                canonical = noun.hotword;
                break;
            }
            if (noun.confidence > best) {
                canonical = name;
                best = noun.confidence;
            }
        }
        // A name already spelled like the chosen form gets no entry, so the words that carry it
        // keep the hotword they have.
        for (const std::string& name : members)
            if (name != canonical)
                canonicalOf[name] = canonical;
    }

    // Confidence is not tested again: every word tagged 'U' whose text has an entry gets the
    // spelling, including occurrences too confident to have been candidates.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (pcTags[i].capitalisation != 'U')
            continue;
        const auto found = canonicalOf.find(words[i].text);
        if (found == canonicalOf.end())
            continue;
        words[i].hotword = found->second;
        capitalizeFirstLetter(words[i].hotword);
    }
}

}  // namespace NIVRA::ASR
