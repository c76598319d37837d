/*
 * Turns per-window cluster numbers into speaker turns, averages embeddings per cluster and
 * renumbers labels. makeSegments names each window's cluster, passes the turns through
 * resolveOverlaps and then through mergeAdjacentTurns, and returns both stages. The order matters:
 * merging looks for boundaries that meet, and overlapping windows have none until they are split.
 * Turns must come in time order, since each step compares direct neighbours only.
 */
#include "nivra-asr-processor/SpeakerLabelling.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// Turns of one speaker closer than this are one turn.
constexpr double kTouching = 1e-5;

void requireTurns(const std::vector<SpeakerTurn>& turns) {
    if (turns.empty())
        throw COMMON::VmsInvalidParameterException("Empty lines collection");
}

}  // namespace

std::string makeLabel(std::uint64_t label, const std::string& prefix) {
    return prefix + std::to_string(label);
}

// The first of the pair holds the merged turns, the second the unmerged ones, one per label. Empty
// inputs pass the size check and then throw in resolveOverlaps.
std::pair<std::vector<SpeakerTurn>, std::vector<SpeakerTurn>> makeSegments(const std::vector<std::uint64_t>& labels,
                                                                           const std::vector<TimeInterval>& times,
                                                                           const std::string& prefix) {
    if (times.size() != labels.size()) {
        throw COMMON::VmsInvalidParameterException(
            "makeSegments: the number of window times must equal the number of labels, but there are " +
            std::to_string(times.size()) + " times and " + std::to_string(labels.size()) + " labels");
    }
    std::vector<SpeakerTurn> turns;
    turns.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        turns.push_back({times[i].first, times[i].second, makeLabel(labels[i], prefix)});
    std::vector<SpeakerTurn> resolved = resolveOverlaps(std::move(turns));
    std::vector<SpeakerTurn> merged = mergeAdjacentTurns(resolved);
    return {std::move(merged), std::move(resolved)};
}

// Cuts an overlap in the middle: turns 0 to 1.5 and 0.75 to 2.25 become 0 to 1.125 and 1.125 to
// 2.25. A gap between turns is left alone.
std::vector<SpeakerTurn> resolveOverlaps(std::vector<SpeakerTurn> turns) {
    requireTurns(turns);
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        if (turns[i].end > turns[i + 1].start) {
            const double split = (turns[i].end + turns[i + 1].start) * 0.5;
            turns[i].end = split;
            turns[i + 1].start = split;
        }
    }
    return turns;
}

std::vector<SpeakerTurn> mergeAdjacentTurns(std::vector<SpeakerTurn> turns) {
    requireTurns(turns);
    std::vector<SpeakerTurn> merged;
    merged.reserve(turns.size());
    // Carries a growing turn forward: a match hands its start to the next element, so only the
    // last element of a run is pushed. A 0 to 1, A 1 to 2, B 2 to 3 gives A 0 to 2, B 2 to 3.
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        SpeakerTurn& next = turns[i + 1];
        if (std::abs(next.start - turns[i].end) < kTouching && next.speaker == turns[i].speaker)
            next.start = turns[i].start;
        else
            merged.push_back(std::move(turns[i]));
    }
    merged.push_back(std::move(turns.back()));
    return merged;
}

// Row l of the result is the mean of the embedding rows labelled l; labels 0, 2, 2 give three
// rows, with row 1 all zeros.
Containers::Matrix meanEmbeddingPerLabel(const Containers::Matrix& embeddings,
                                         const std::vector<std::uint64_t>& labels) {
    if (labels.empty())
        return {};
    const std::uint64_t k = *std::max_element(labels.begin(), labels.end()) + 1;
    const std::uint64_t cols = embeddings.cols();
    const auto blas = BLAS::NivraBlas::create();
    Containers::Matrix means(k, cols);
    std::vector<std::uint64_t> counts(k, 0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ++counts[labels[i]];
        float* mean = means[labels[i]];
        blas->vectorPlusVector(mean, cols, embeddings[i], cols, mean, cols);
    }
    for (std::uint64_t l = 0; l < k; ++l) {
        // A label without members keeps its zeros rather than 0 x infinity.
        if (counts[l] == 0)
            continue;
        const auto scale = static_cast<float>(1.0 / static_cast<double>(counts[l]));
        blas->vectorMultScalar(means[l], cols, scale, means[l], cols);
    }
    return means;
}

void assignSpeakerNames(std::vector<SpeakerTurn>& turns) {
    std::unordered_map<std::string, std::uint64_t> indexes;
    for (SpeakerTurn& turn : turns) {
        // size() is read before the insertion, so a new speaker gets the next free index and a
        // known one keeps its own.
        const auto [it, inserted] = indexes.try_emplace(turn.speaker, indexes.size());
        turn.speaker = makeLabel(it->second, kSpeakerPrefix);
    }
}

// Labels 7, 7, 3, 7 become 0, 0, 1, 0, so the result is dense from 0 whatever the input values
// were.
void relabelInOrderOfAppearance(std::vector<std::uint64_t>& labels) {
    std::unordered_map<std::uint64_t, std::uint64_t> numbers;
    for (std::uint64_t& label : labels) {
        const auto [it, inserted] = numbers.try_emplace(label, numbers.size());
        label = it->second;
    }
}

}  // namespace NIVRA::ASR
