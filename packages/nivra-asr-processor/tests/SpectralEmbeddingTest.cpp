/*
 * Checks the steps that lead from an affinity matrix to a cluster count: row pruning, symmetrising
 * and multiplying by the transpose, the Laplacian, and the search for the widest eigengap. The
 * matrices are small enough to work out by hand. The steps overwrite the matrix they are given, so
 * the tests that loop over cases build a fresh one each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "nivra-asr-processor/SpectralEmbedding.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

std::vector<float> values(const Matrix& m) {
    return std::vector<float>(m.data(), m.data() + m.size());
}

// A diagonal matrix has its diagonal entries as eigenvalues, so a test can pick the spectrum
// directly. The other entries are not written here and must start at zero.
Matrix diagonal(const std::vector<float>& d) {
    Matrix m(d.size(), d.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        m[i][i] = d[i];
    return m;
}

}  // namespace

TEST(SpectralEmbeddingTest, PrunesEachRowToItsStrongestPositiveEntries) {
    const Matrix affinity(3, 3, {0.5f, 0.9f, 0.5f, -0.2f, 1.0f, 0.0f, 0.3f, 0.3f, 0.3f});
    const struct {
        std::uint64_t pValue;
        std::vector<float> kept;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Among equal values the lower column stays.
        {1, {0, 0.9f, 0, 0, 1.0f, 0, 0.3f, 0, 0}},
        {2, {0.5f, 0.9f, 0, 0, 1.0f, 0, 0.3f, 0.3f, 0}},
        {3, {0.5f, 0.9f, 0.5f, 0, 1.0f, 0, 0.3f, 0.3f, 0.3f}},
        {50, {0.5f, 0.9f, 0.5f, 0, 1.0f, 0, 0.3f, 0.3f, 0.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pValue);
        Matrix m = affinity;
        pruneAffinityRows(m, c.pValue);
        EXPECT_EQ(values(m), c.kept);
    }
}

TEST(SpectralEmbeddingTest, RefusesNonSquareMatrices) {
    const std::function<void(Matrix&)> steps[] = {
        [](Matrix& m) { pruneAffinityRows(m, 1); },
        [](Matrix& m) { multiplyByTranspose(m); },
        [](Matrix& m) { buildSpectralAffinity(m, 1); },
        [](Matrix& m) { toLaplacian(m); },
    };
    for (const auto& step : steps) {
        Matrix m(2, 3);
        try {
            step(m);
            ADD_FAILURE() << "accepted";
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "Affinity matrix must be square");
        }
    }
}

TEST(SpectralEmbeddingTest, SymmetrisesThenMultipliesByTheTranspose) {
    // Symmetrising averages the pair: (0.6 + 0.2) / 2 = 0.4. The product then has 1 * 1 + 0.4 *
    // 0.4 = 1.16 on the diagonal and 1 * 0.4 + 0.4 * 1 = 0.8 off it.
    Matrix affinity(2, 2, {1.0f, 0.6f, 0.2f, 1.0f});
    const Matrix product = buildSpectralAffinity(affinity, 2);
    // Symmetrised: [[1, 0.4], [0.4, 1]].
    EXPECT_EQ(values(affinity), (std::vector<float>{1.0f, 0.4f, 0.4f, 1.0f}));
    ASSERT_EQ(product.rows(), 2u);
    EXPECT_FLOAT_EQ(product[0][0], 1.16f);
    EXPECT_FLOAT_EQ(product[0][1], 0.8f);
    EXPECT_EQ(product[0][1], product[1][0]);
    EXPECT_FLOAT_EQ(product[1][1], 1.16f);
}

TEST(SpectralEmbeddingTest, LaplacianHoldsDegreesAndNegatedAffinities) {
    // A degree leaves out the input's own diagonal: row 0 gives 1 + 0.5 = 1.5, not 3.5.
    Matrix m(3, 3, {2, 1, 0.5f, 1, 3, 0, 0.5f, 0, 1});
    toLaplacian(m);
    EXPECT_EQ(values(m), (std::vector<float>{1.5f, -1, -0.5f, -1, 1, 0, -0.5f, 0, 0.5f}));
}

TEST(SpectralEmbeddingTest, EstimatesClustersFromTheWidestEigengap) {
    // The result is the one-based place of the widest gap between the sorted eigenvalues, or 0
    // when no gap exceeds zero. maxClusters limits how many gaps are looked at, and 0 sets no
    // limit. {0, 0.1, 0.2, 1} has its widest gap third, but a limit of 2 leaves two equal gaps, of
    // which the first wins.
    const struct {
        const char* name;
        std::vector<float> diagonal;
        std::uint64_t maxClusters;
        std::uint64_t clusters;
    } cases[] = {
        // Gaps 0, 1 / (1 + eps), 0.
        {"two zero eigenvalues", {1, 0, 1, 0}, 0, 2},
        {"one gap looked at", {1, 0, 1, 0}, 1, 0},
        {"one gap looked at, open", {1, 0, 1, 1}, 1, 1},
        {"first of equal gaps", {2, 1, 0}, 0, 1},
        {"bound keeps the wider gap out", {0, 0.1f, 0.2f, 1}, 2, 1},
        {"no gap", {0.5f, 0.5f}, 0, 0},
        {"one eigenvalue", {3}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m = diagonal(c.diagonal);
        std::vector<float> eigenvalues;
        EXPECT_EQ(estimateClustersByEigengap(m, eigenvalues, c.maxClusters), c.clusters);
        std::vector<float> sorted = c.diagonal;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(eigenvalues, sorted);
    }
    // The columns follow their eigenvalues: those of 0 live on items 1 and 3.
    Matrix m = diagonal({1, 0, 1, 0});
    std::vector<float> eigenvalues;
    estimateClustersByEigengap(m, eigenvalues, 0);
    for (std::uint64_t column = 0; column < 2; ++column) {
        EXPECT_EQ(m[0][column], 0.0f);
        EXPECT_EQ(m[2][column], 0.0f);
        // The sign of an eigenvector is free, hence fabs. The absolute values of a unit vector sum
        // to 1 only when it lies on a single axis, so a column mixing items 1 and 3 would fail.
        EXPECT_FLOAT_EQ(std::fabs(m[1][column]) + std::fabs(m[3][column]), 1.0f);
    }
}
