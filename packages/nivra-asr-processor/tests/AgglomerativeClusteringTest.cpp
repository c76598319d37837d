/*
 * Checks the clustering class from outside, through the labels it returns and the texts of the
 * exceptions it throws. Small cases build a symmetric distance matrix by hand, so the merges can
 * be followed on paper; the last test compares with a brute-force grouping of embeddings. A
 * clusterer is set up with either a cluster count or a distance threshold and then given a matrix
 * by fitPredict. That call empties its matrix, so a new one is built or copied for the next run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "GroupedEmbeddings.h"
#include "nivra-asr-processor/AgglomerativeClustering.h"
#include "nivra-common/VmsException.h"

using NIVRA::ASR::AgglomerativeClustering;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;
using Labels = std::vector<std::uint64_t>;
using Linkage = AgglomerativeClustering::Linkage;
using Affinity = AgglomerativeClustering::Affinity;

namespace {

// Gives the exception's text, or a fixed marker when nothing is thrown, so one string comparison
// covers both outcomes. An unrelated exception type passes through and fails the calling test.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const VmsInvalidParameterException& e) {
        return e.what();
    }
    return "no exception";
}

// A symmetric distance matrix from its strictly lower triangle, row after row.
Matrix distances(std::uint64_t n, const std::vector<float>& lower) {
    // Needs n * (n - 1) / 2 values in lower, as k is not checked against its size. For n = 3,
    // {0.1, 0.2, 0.5} sets the distance 1-0 to 0.1, 2-0 to 0.2 and 2-1 to 0.5, each mirrored
    // across the diagonal. The diagonal itself is not written.
    Matrix m(n, n);
    std::size_t k = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = 0; j < i; ++j) {
            m[i][j] = lower[k];
            m[j][i] = lower[k];
            ++k;
        }
    }
    return m;
}

// Takes the matrix by value because fitPredict empties the one it is given; the caller's copy
// stays as it was.
Labels byThreshold(Linkage linkage, float threshold, Matrix m) {
    return AgglomerativeClustering(linkage, Affinity::Precomputed, std::nullopt, threshold).fitPredict(m);
}

Labels byCount(Linkage linkage, std::uint64_t count, Matrix m) {
    return AgglomerativeClustering(linkage, Affinity::Precomputed, count, std::nullopt).fitPredict(m);
}

}  // namespace

// Some cases carry several bad parameters, so the text shows which check comes first. The first
// one breaks the threshold range, the linkage and the count-or-threshold rule together, and the
// range is reported; with a threshold of 0.5 the affinity is reported ahead of the linkage.
TEST(AgglomerativeClusteringTest, RefusesBadParametersInOrder) {
    const std::string prefix = "AgglomerativeClustering::AgglomerativeClustering: ";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string text;
    } cases[] = {
        {"threshold out of range first",
         [] { AgglomerativeClustering(static_cast<Linkage>(2), Affinity::Cosine, 3, 2.5f); },
         "SymmetricQuantizedMatrix::quantizeValue: Value is out of range [0, 2]"},
        {"affinity", [] { AgglomerativeClustering(static_cast<Linkage>(2), static_cast<Affinity>(2), 3, 0.5f); },
         prefix + "Only Cosine and Precomputed affinities are supported for now"},
        {"linkage", [] { AgglomerativeClustering(static_cast<Linkage>(2), Affinity::Cosine, 3, 0.5f); },
         prefix + "Only Complete and Average linkage are supported for now"},
        {"both", [] { AgglomerativeClustering(Linkage::Average, Affinity::Cosine, 1, 0.5f); },
         prefix + "Exactly one of nClusters and distanceThreshold should be set"},
        {"neither", [] { AgglomerativeClustering(Linkage::Average, Affinity::Cosine, std::nullopt, std::nullopt); },
         prefix + "Exactly one of nClusters and distanceThreshold should be set"},
        {"one cluster", [] { AgglomerativeClustering(Linkage::Complete, Affinity::Cosine, 1, std::nullopt); },
         prefix + "nClusters must be greater than or equal to 2, but is set 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.make), c.text);
    }
    EXPECT_EQ(refusal([] { AgglomerativeClustering(Linkage::Complete, Affinity::Cosine, 2, std::nullopt); }),
              "no exception");
}

TEST(AgglomerativeClusteringTest, RefusesInputsAboveTheItemLimit) {
    const AgglomerativeClustering clustering(Linkage::Complete, Affinity::Cosine, 2, std::nullopt);
    Matrix tall(70000, 1);
    EXPECT_EQ(refusal([&] { clustering.fitPredict(tall); }),
              "AgglomerativeClustering:fitPredict: the input matrix is too large.\n\tExpected maximum: 65535 x "
              "65535\n\tgot             : 70000 x 1");
    Matrix wide(10, 70000);
    EXPECT_EQ(refusal([&] { clustering.fitPredict(wide); }),
              "AgglomerativeClustering:fitPredict: the input matrix is too large.\n\tExpected maximum: 65535 x "
              "65535\n\tgot             : 10 x 70000");
    EXPECT_EQ(refusal([] {
                  Matrix m(3, 2);
                  AgglomerativeClustering(Linkage::Average, Affinity::Precomputed, std::nullopt, 0.3f).fitPredict(m);
              }),
              "Matrix is not square");
    Matrix badDistance = distances(2, {2.001f});
    EXPECT_EQ(refusal([&] { byThreshold(Linkage::Average, 0.3f, badDistance); }),
              "SymmetricQuantizedMatrix::quantizeValue: Value is out of range [0, 2]");
}

TEST(AgglomerativeClusteringTest, MergesPrecomputedDistances) {
    const struct {
        const char* name;
        std::function<Labels()> run;
        Labels expected;
    } cases[] = {
        // 0.29 quantises to 36, below 38; 0.3 is 38 itself and stays apart.
        {"strictly below the threshold",
         [] {
             return byThreshold(Linkage::Average, 0.3f, distances(4, {0.29f, 1, 1, 1, 1, 0.3f}));
         },
         {0, 0, 1, 2}},
        // Merged {0, 1} is 0.5 (largest) or about 0.35 (mean) from item 2.
        {"complete keeps the largest",
         [] {
             return byThreshold(Linkage::Complete, 0.4f, distances(3, {0.1f, 0.2f, 0.5f}));
         },
         {0, 0, 1}},
        {"average takes the mean",
         [] {
             return byThreshold(Linkage::Average, 0.4f, distances(3, {0.1f, 0.2f, 0.5f}));
         },
         {0, 0, 0}},
        {"numbered by first appearance",
         [] {
             // 0 pairs with 2 and 1 with 3, both at 0.1. Row 0 takes number 0 and row 1, the first
             // of the other cluster, number 1.
             return byThreshold(Linkage::Average, 0.3f, distances(4, {1, 0.1f, 1, 1, 0.1f, 1}));
         },
         {0, 1, 0, 1}},
        // No pair below 0.4: the first levels yield nothing and merging starts later.
        {"levels without candidates",
         [] {
             return byCount(Linkage::Complete, 2, distances(3, {0.7f, 1.5f, 1.2f}));
         },
         {0, 0, 1}},
        {"count reached",
         [] {
             // The nearest pair is 2-3 at 0.05, then 0-1 at 0.1. Labels follow row order and not
             // distance, so 0 and 1 still get number 0.
             return byCount(Linkage::Average, 2, distances(4, {0.1f, 0.9f, 0.8f, 0.7f, 0.6f, 0.05f}));
         },
         {0, 0, 1, 1}},
        {"no merge when enough clusters",
         [] {
             return byCount(Linkage::Complete, 3, distances(3, {0, 0, 0}));
         },
         {0, 1, 2}},
        // Pairs at distance 2 never enter a queue: the last level runs dry and the
        // clusters formed so far are the result.
        {"last level runs dry",
         [] {
             // Only 0 and 1 can merge, so three clusters come back though two were asked for: the
             // count is a target and not a guarantee.
             return byCount(Linkage::Complete, 2, distances(4, {0.1f, 2, 2, 2, 2, 2}));
         },
         {0, 0, 1, 2}},
        {"one row", [] { return byThreshold(Linkage::Average, 0.3f, Matrix(1, 1)); }, {0}},
        {"no rows", [] { return byCount(Linkage::Average, 2, Matrix()); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(AgglomerativeClusteringTest, WeighsRowsAndKeepsClustersWithinTheirBound) {
    // Rows standing for several items: the mean of the merged {0, 1} to 2 is weighed
    // by them, 0.425 with weights 1 and 3 against 0.35 unweighted.
    const AgglomerativeClustering average(Linkage::Average, Affinity::Precomputed, std::nullopt, 0.4f);
    // The mean is (1 * 0.2 + 3 * 0.5) / 4 = 0.425, above the 0.4 threshold, so 2 stays apart.
    // Equal weights give (0.2 + 0.5) / 2 = 0.35 and one cluster.
    Matrix weighted = distances(3, {0.1f, 0.2f, 0.5f});
    EXPECT_EQ(average.fitPredict(weighted, {1, 3, 1}, std::nullopt), (Labels{0, 0, 1}));
    Matrix unweighted = distances(3, {0.1f, 0.2f, 0.5f});
    EXPECT_EQ(average.fitPredict(unweighted, {1, 1, 1}, std::nullopt), (Labels{0, 0, 0}));

    // Unbounded, 2 joins {0, 1} before 3 joins anything; bounded to two items a
    // cluster, 2 goes with 3.
    const AgglomerativeClustering complete(Linkage::Complete, Affinity::Precomputed, 2, std::nullopt);
    // With Complete linkage, {0, 1} is max(0.2, 0.25) = 0.25 from 2, nearer than the 0.3 between 2
    // and 3. A bound of two items makes {0, 1} full after its first merge, which leaves 3 as the
    // only partner for 2.
    const std::vector<float> lower{0.1f, 0.2f, 0.25f, 0.9f, 0.9f, 0.3f};
    Matrix free = distances(4, lower);
    EXPECT_EQ(complete.fitPredict(free, {1, 1, 1, 1}, std::nullopt), (Labels{0, 0, 0, 1}));
    Matrix bounded = distances(4, lower);
    EXPECT_EQ(complete.fitPredict(bounded, {1, 1, 1, 1}, 2), (Labels{0, 0, 1, 1}));
    // No pair fits a bound of one item: every row stays alone.
    Matrix alone = distances(4, lower);
    // The bound outranks the requested count: two clusters were asked for and four come back.
    EXPECT_EQ(complete.fitPredict(alone, {1, 1, 1, 1}, 1), (Labels{0, 1, 2, 3}));

    for (const std::vector<std::uint64_t>& weights : {std::vector<std::uint64_t>{1, 1}, {1, 0, 1}}) {
        Matrix m = distances(3, {0.1f, 0.2f, 0.5f});
        EXPECT_EQ(refusal([&] { average.fitPredict(m, weights, std::nullopt); }),
                  "AgglomerativeClustering:fitPredict: one weight of at least 1 per row is needed");
    }
}

TEST(AgglomerativeClusteringTest, ConsumesTheInput) {
    // The rows are the directions (1, 0), (1, 0.01) and (0, 1): the first two have a cosine
    // distance near 0, the third is near 1 from both.
    Matrix embeddings(3, 2, {1, 0, 1, 0.01f, 0, 1});
    EXPECT_EQ(AgglomerativeClustering(Linkage::Average, Affinity::Cosine, std::nullopt, 0.3f).fitPredict(embeddings),
              (Labels{0, 0, 1}));
    EXPECT_EQ(embeddings.rows(), 0u);
    EXPECT_EQ(embeddings.cols(), 0u);
    EXPECT_EQ(embeddings.size(), 0u);
    Matrix none;
    EXPECT_TRUE(
        AgglomerativeClustering(Linkage::Average, Affinity::Cosine, std::nullopt, 0.3f).fitPredict(none).empty());
}

TEST(AgglomerativeClusteringTest, ClustersManyEmbeddingsLikeTheReference) {
    // 2100 rows: the distances come in several leaf blocks of the block recursion.
    const GroupedEmbeddings data(2100);
    // Brute force over every pair: items closer than the threshold are connected,
    // and with these distances the components are the clusters whatever the merge
    // order; numbered by first appearance.
    const std::uint64_t n = data.groups.size();
    // A union-find forest: component[i] is a parent, and an index that is its own parent is a
    // root.
    std::vector<std::uint64_t> component(n);
    for (std::uint64_t i = 0; i < n; ++i)
        component[i] = i;
    // Points each visited index straight at its root, which keeps later lookups short.
    std::function<std::uint64_t(std::uint64_t)> root = [&](std::uint64_t i) {
        return component[i] == i ? i : component[i] = root(component[i]);
    };
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = 0; j < i; ++j) {
            // The larger root is hung under the smaller, so a root is the smallest index in its
            // component. When both are equal, the root is assigned to itself and nothing changes.
            if (data.distance(i, j) < 0.3)
                component[std::max(root(i), root(j))] = std::min(root(i), root(j));
        }
    }
    Labels expected(n);
    std::map<std::uint64_t, std::uint64_t> numbers;
    // try_emplace stores the next free number for a new root and returns the existing one for a
    // known root: roots 0, 1, 0, 3 become 0, 1, 0, 2.
    for (std::uint64_t i = 0; i < n; ++i)
        expected[i] = numbers.try_emplace(root(i), numbers.size()).first->second;
    ASSERT_EQ(numbers.size(), GroupedEmbeddings::kGroups);

    Matrix copy = data.embeddings;
    EXPECT_EQ(AgglomerativeClustering(Linkage::Average, Affinity::Cosine, std::nullopt, 0.3f).fitPredict(copy),
              expected);
    // The first run emptied copy, so it is filled again. Stopping by threshold and by count must
    // give the same labels.
    copy = data.embeddings;
    EXPECT_EQ(AgglomerativeClustering(Linkage::Complete, Affinity::Cosine, GroupedEmbeddings::kGroups, std::nullopt)
                  .fitPredict(copy),
              expected);
}
