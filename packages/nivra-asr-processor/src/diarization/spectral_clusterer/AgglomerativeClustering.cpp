/*
 * Groups items bottom-up by repeatedly merging the closest pair of clusters, with distances kept
 * as single bytes. fitPredict fills a symmetric distance matrix from the rows of X, or takes X as
 * the distances, then pops the closest pair from MergeQueue, updates the distances of the joined
 * cluster and unites the pair in ClusterForest. The queue is not searched when distances change,
 * so outdated candidates stay in it and are recognised when popped. Merging ends at the requested
 * number of clusters, at the distance threshold, or when no allowed pair is left.
 */
#include "nivra-asr-processor/AgglomerativeClustering.h"

#include <algorithm>
#include <array>
#include <string>

#include "nivra-asr-processor/CosDistances.h"
#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-asr-processor/SymmetricQuantizedMatrix.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile =
    "audio/frame_processors/asr/src/diarization/spectral_clusterer/nivra_asragglomerativeclustering";
constexpr const char* kPrefix = "AgglomerativeClustering::AgglomerativeClustering: ";
// The 16-bit item indices of the forest and the candidates fix this limit.
constexpr std::uint64_t kMaxItems = 65535;
// As a strict limit, 255 admits every byte distance except 255 itself.
constexpr std::uint8_t kNoLimit = 255;

// Union-find over the items; a cluster's root is always its smallest item.
class ClusterForest {
public:
    // Each item starts as its own root, with its weight as the cluster size.
    explicit ClusterForest(std::vector<std::uint64_t> weights) : parent(weights.size()), sizes(std::move(weights)) {
        for (std::uint64_t i = 0; i < parent.size(); ++i)
            parent[i] = static_cast<std::uint16_t>(i);
    }

    bool isRoot(std::uint64_t i) const { return parent[i] == i; }
    std::uint64_t size(std::uint64_t root) const { return sizes[root]; }

    // The second loop points every item on the path straight at the root, so later lookups are
    // short. Merging only tests for roots; fitPredict calls this once per item at the end.
    std::uint64_t find(std::uint64_t i) {
        std::uint64_t root = i;
        while (parent[root] != root)
            root = parent[root];
        while (parent[i] != root) {
            const std::uint64_t next = parent[i];
            parent[i] = static_cast<std::uint16_t>(root);
            i = next;
        }
        return root;
    }

    // Both roots; the smaller index stays the root.
    void unite(std::uint64_t a, std::uint64_t b) {
        if (b < a)
            std::swap(a, b);
        parent[b] = static_cast<std::uint16_t>(a);
        // Only a root's size is kept current; the entry of b is not read again.
        sizes[a] += sizes[b];
    }

private:
    // Must stay declared before sizes: members are initialised in this order, and parent needs
    // weights.size() before sizes moves the vector away.
    std::vector<std::uint16_t> parent;
    std::vector<std::uint64_t> sizes;
};

#pragma pack(push, 1)
// Packed to 5 bytes instead of 6, which counts because a level can queue nearly every pair: 10000
// items have 49995000 pairs, about 250 MB rather than 300 MB.
struct MergeCandidate {
    std::uint8_t distance;
    std::uint16_t first;
    std::uint16_t second;
};
#pragma pack(pop)
static_assert(sizeof(MergeCandidate) == 5);

// A min-heap on the distance alone. A function object, so that the heap
// operations inline the comparison.
struct FartherThan {
    // The standard heap functions put the greatest element on top, so the reversed comparison
    // brings up the smallest distance. Ties come out in no defined order.
    bool operator()(const MergeCandidate& a, const MergeCandidate& b) const { return a.distance > b.distance; }
};
constexpr FartherThan fartherThan;

class MergeQueue {
public:
    bool empty() const { return heap.empty(); }
    // first must be the smaller index, as fitPredict asserts on each candidate it pops.
    void push(std::uint8_t distance, std::uint64_t first, std::uint64_t second) {
        heap.push_back({distance, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(second)});
        std::push_heap(heap.begin(), heap.end(), fartherThan);
    }
    MergeCandidate pop() {
        std::pop_heap(heap.begin(), heap.end(), fartherThan);
        const MergeCandidate top = heap.back();
        heap.pop_back();
        return top;
    }
    // Every pair of roots closer than limit.
    void rebuild(const SymmetricQuantizedMatrix& distances, const ClusterForest& forest, std::uint8_t limit) {
        heap.clear();
        for (std::uint64_t i = 0; i < distances.size(); ++i) {
            if (!forest.isRoot(i))
                continue;
            // Only j below i, so each pair enters once and with its smaller index first.
            for (std::uint64_t j = 0; j < i; ++j) {
                if (forest.isRoot(j) && distances(i, j) < limit)
                    heap.push_back({distances(i, j), static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(i)});
            }
        }
        // One make_heap over the collected pairs takes linear time, where a push for each could
        // add a logarithmic factor.
        std::make_heap(heap.begin(), heap.end(), fartherThan);
    }

private:
    std::vector<MergeCandidate> heap;
};

}  // namespace

AgglomerativeClustering::AgglomerativeClustering(Linkage linkage, Affinity affinity,
                                                 std::optional<std::uint64_t> nClusters,
                                                 std::optional<float> distanceThreshold)
    : linkage(linkage), affinity(affinity), nClusters(nClusters) {
    if (distanceThreshold)
        quantizedThreshold = SymmetricQuantizedMatrix::quantizeValue(*distanceThreshold);
    if (static_cast<std::uint32_t>(affinity) > 1)
        throw COMMON::VmsInvalidParameterException(std::string(kPrefix) +
                                                   "Only Cosine and Precomputed affinities are supported for now");
    if (static_cast<std::uint32_t>(linkage) > 1)
        throw COMMON::VmsInvalidParameterException(std::string(kPrefix) +
                                                   "Only Complete and Average linkage are supported for now");
    if (nClusters.has_value() == distanceThreshold.has_value())
        throw COMMON::VmsInvalidParameterException(std::string(kPrefix) +
                                                   "Exactly one of nClusters and distanceThreshold should be set");
    if (nClusters && *nClusters < 2)
        throw COMMON::VmsInvalidParameterException(std::string(kPrefix) +
                                                   "nClusters must be greater than or equal to 2, but is set " +
                                                   std::to_string(*nClusters));
}

// Weights of 1 make average linkage count items, and no weight limit applies.
std::vector<std::uint64_t> AgglomerativeClustering::fitPredict(Containers::Matrix& X) const {
    return fitPredict(X, std::vector<std::uint64_t>(X.rows(), 1), std::nullopt);
}

// Consumes X: its rows are normalised in place for cosine affinity, and it is left empty on
// return. Label i belongs to row i.
std::vector<std::uint64_t> AgglomerativeClustering::fitPredict(Containers::Matrix& X,
                                                               std::vector<std::uint64_t> weights,
                                                               std::optional<std::uint64_t> maxClusterWeight) const {
    // Two clusters of weight 0 would make the average linkage below divide by zero.
    if (weights.size() != X.rows() || std::find(weights.begin(), weights.end(), 0u) != weights.end())
        throw COMMON::VmsInvalidParameterException(
            "AgglomerativeClustering:fitPredict: one weight of at least 1 per row is needed");
    if (X.rows() > kMaxItems || X.cols() > kMaxItems) {
        throw COMMON::VmsInvalidParameterException(
            "AgglomerativeClustering:fitPredict: the input matrix is too large.\n\tExpected maximum: " +
            std::to_string(kMaxItems) + " x " + std::to_string(kMaxItems) +
            "\n\tgot             : " + std::to_string(X.rows()) + " x " + std::to_string(X.cols()));
    }
    // Nothing to cluster: no labels, rather than a block-bound failure.
    if (X.rows() == 0) {
        X = Containers::Matrix();
        return {};
    }

    SymmetricQuantizedMatrix distances(0);
    if (affinity == Affinity::Cosine) {
        normalizeRows(X);
        distances = SymmetricQuantizedMatrix(X.rows());
        Containers::Matrix scratch;
        calculateCosDistances(X, 0, X.rows(), 0, X.rows(), distances, scratch);
    } else if (affinity == Affinity::Precomputed) {
        distances = SymmetricQuantizedMatrix(X);
    } else {
        COMMON::handleAssert("Non supported affinity.", kSourceFile, __LINE__, "fitPredict");
    }
    // The distances hold all that is needed from here, so the input is dropped before the queue is
    // built.
    X = Containers::Matrix();

    const std::uint64_t n = distances.size();
    ClusterForest forest(std::move(weights));
    std::uint64_t clusters = n;
    // Merging level by level keeps the queue to the pairs below one limit at a time;
    // every pair below a limit is merged or outdated before the next level starts.
    const std::array<std::uint8_t, 6> levels{quantizedThreshold.value_or(SymmetricQuantizedMatrix::quantizeValue(0.2f)),
                                             SymmetricQuantizedMatrix::quantizeValue(0.4f),
                                             SymmetricQuantizedMatrix::quantizeValue(0.6f),
                                             SymmetricQuantizedMatrix::quantizeValue(0.8f),
                                             SymmetricQuantizedMatrix::quantizeValue(1.0f),
                                             kNoLimit};
    // Without a threshold the limits climb level by level; with one, only level 0 is used, and a
    // pair exactly at the quantised threshold is not merged.
    std::size_t level = 0;
    MergeQueue queue;
    queue.rebuild(distances, forest, levels[level]);
    const std::uint64_t target = nClusters.value_or(1);
    while (clusters > target) {
        if (queue.empty()) {
            // Past the last level only pairs at the largest distance are left: stop
            // with the clusters formed so far.
            if (quantizedThreshold || level + 1 == levels.size())
                break;
            ++level;
            queue.rebuild(distances, forest, levels[level]);
            continue;
        }
        const MergeCandidate candidate = queue.pop();
        const std::uint64_t a = candidate.first;
        const std::uint64_t b = candidate.second;
        if (a >= b)
            COMMON::handleAssert("AgglomerativeClustering: something went wrong, a >= b", kSourceFile, __LINE__,
                                 "fitPredict");
        // Candidates of merged clusters or of changed distances are stale.
        if (!forest.isRoot(a) || !forest.isRoot(b) || distances(a, b) != candidate.distance)
            continue;
        // Weights only grow, so a pair too heavy now stays too heavy.
        if (maxClusterWeight && forest.size(a) + forest.size(b) > *maxClusterWeight)
            continue;

        const std::uint8_t limit = levels[level];
        // Taken before unite, since afterwards the size of a already includes b.
        const auto sizeA = static_cast<float>(forest.size(a));
        const auto sizeB = static_cast<float>(forest.size(b));
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i == a || i == b || !forest.isRoot(i))
                continue;
            const std::uint8_t toA = distances(i, a);
            const std::uint8_t toB = distances(i, b);
            std::uint8_t merged;
            // Complete linkage keeps the larger distance, so weights then matter only for
            // maxClusterWeight.
            if (linkage == Linkage::Complete) {
                merged = std::max(toA, toB);
            } else {
                // Bytes stand for distances from 0 to 2: 51 is 0.4 and 102 is 0.8, so weights of 3
                // and 1 give (1.2 + 0.8) / 4 = 0.5.
                const float mean = (static_cast<float>(toA) / 255.0f * 2.0f * sizeA +
                                    static_cast<float>(toB) / 255.0f * 2.0f * sizeB) /
                                   (sizeA + sizeB);
                merged = SymmetricQuantizedMatrix::quantizeValue(mean);
            }
            // An unchanged distance keeps its existing candidate valid, so a second push would
            // only duplicate it. A distance at or above limit is left for rebuild to find at the
            // next level, if there is one.
            if (merged != toA) {
                distances(i, a) = merged;
                if (merged < limit)
                    queue.push(merged, std::min(a, i), std::max(a, i));
            }
        }
        // From here b is no root, so its distances are not read again and need no update.
        forest.unite(a, b);
        --clusters;
    }

    std::vector<std::uint64_t> labels(n);
    for (std::uint64_t j = 0; j < n; ++j)
        labels[j] = forest.find(j);
    // Each label is still the smallest item of its cluster: roots 0, 1, 0, 3 become labels 0, 1,
    // 0, 2.
    relabelInOrderOfAppearance(labels);
    return labels;
}

}  // namespace NIVRA::ASR
