/*
 * Checks the refinement that pulls similar embedding rows together before clustering, and the
 * affinity steps it rests on. Affinities between rows are optionally pruned to their largest
 * positive entries and then turned by a softmax into weights that sum to one. The tests go from
 * the finished transform down to the softmax and the pruning, where exact values can be worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nivra-asr-processor/EmbeddingRefinement.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::Containers::Matrix;

namespace {

// Two groups of directions in three dimensions, not normalised.
Matrix twoGroups() {
    // Rows 0, 1 and 4 lean towards the first axis, rows 2 and 3 towards the second. Their lengths
    // differ on purpose, so that unit length after refinement is a real change.
    return Matrix(5, 3, {1.0f, 0.1f, 0.0f, 2.0f, 0.3f, 0.0f, 0.0f, 1.0f, 0.2f, 0.0f, 3.0f, 0.1f, 1.5f, 0.0f, 0.1f});
}

float rowNorm(const Matrix& m, std::uint64_t r) {
    float squares = 0.0f;
    for (std::uint64_t c = 0; c < m.cols(); ++c)
        squares += m[r][c] * m[r][c];
    return std::sqrt(squares);
}

}  // namespace

TEST(EmbeddingRefinementTest, SmallBlocksComeBackUnchanged) {
    const EmbeddingRefinement refinement(true, 2, 10.0f, 0.1f, 7);
    EXPECT_EQ(refinement.contextSize(), 7u);
    for (std::uint64_t rows = 1; rows <= 3; ++rows) {
        SCOPED_TRACE(rows);
        std::vector<float> values(rows * 2, 3.0f);
        const Matrix x(rows, 2, values);
        const Matrix y = refinement.transformEmbeddings(x);
        ASSERT_EQ(y.rows(), rows);
        EXPECT_EQ(std::vector<float>(y.data(), y.data() + y.size()), values);
    }
}

TEST(EmbeddingRefinementTest, RefinedRowsHaveUnitLengthAndPullTogether) {
    const Matrix x = twoGroups();
    for (const bool refine : {false, true}) {
        SCOPED_TRACE(refine);
        const Matrix y = EmbeddingRefinement(refine, 2, 10.0f, 0.1f, 0).transformEmbeddings(x);
        ASSERT_EQ(y.rows(), 5u);
        ASSERT_EQ(y.cols(), 3u);
        for (std::uint64_t r = 0; r < y.rows(); ++r)
            EXPECT_NEAR(rowNorm(y, r), 1.0f, 1e-5f) << "row " << r;
        // Rows 0 and 1 point nearly the same way; after refinement even more so.
        const auto cosine = [](const Matrix& m, std::uint64_t a, std::uint64_t b) {
            float dot = 0.0f;
            for (std::uint64_t c = 0; c < m.cols(); ++c)
                dot += m[a][c] * m[b][c];
            return dot / (rowNorm(m, a) * rowNorm(m, b));
        };
        // The input cosine is already about 0.9988, so the refined rows have to be closer still,
        // both with and without pruning.
        EXPECT_GT(cosine(y, 0, 1), cosine(x, 0, 1));
    }
    // Identical rows stay identical.
    const Matrix same(4, 2, {1.0f, 2.0f, 1.0f, 2.0f, 1.0f, 2.0f, -3.0f, 1.0f});
    // Four rows are needed, because a block of three would come back unchanged and prove nothing.
    // Exact equality is fair, since equal rows go through the same arithmetic.
    const Matrix y = EmbeddingRefinement(false, 1, 5.0f, 0.5f, 0).transformEmbeddings(same);
    EXPECT_EQ(y[0][0], y[1][0]);
    EXPECT_EQ(y[1][1], y[2][1]);
}

TEST(EmbeddingRefinementTest, AffinityRowsSumToOneEvenAtHighTemperatureFactors) {
    // A factor of 500 pushes the exponents far beyond about 88, where a float exp overflows. The
    // finite check fails if the softmax exponentiates them directly.
    for (const float temp : {1.0f, 10.0f, 500.0f}) {
        SCOPED_TRACE(temp);
        for (const bool refine : {false, true}) {
            const Matrix aff = aa(twoGroups(), refine, 2, temp, 0.5f);
            ASSERT_EQ(aff.rows(), 5u);
            ASSERT_EQ(aff.cols(), 5u);
            for (std::uint64_t r = 0; r < aff.rows(); ++r) {
                float sum = 0.0f;
                for (std::uint64_t c = 0; c < aff.cols(); ++c) {
                    ASSERT_TRUE(std::isfinite(aff[r][c])) << r << "," << c;
                    sum += aff[r][c];
                }
                EXPECT_NEAR(sum, 1.0f, 1e-5f) << "row " << r;
            }
        }
    }
    std::vector<float> row{1000.0f, 999.0f};
    // Input and output are the same buffer, so the softmax must work in place. exp(1000) is
    // infinite in float, yet the answer depends just on the difference of 1 and is about 0.731.
    softmaxRow(row.data(), row.data() + row.size(), row.data());
    EXPECT_NEAR(row[0], 1.0f / (1.0f + std::exp(-1.0f)), 1e-6f);
}

TEST(EmbeddingRefinementTest, RefinementKeepsTheLargestPositiveEntries) {
    // Kept entries stay as they are and the others are multiplied by 0.5. With two kept, 0.9 and
    // 0.5 stay while 0.1 becomes 0.05 and 0.3 becomes 0.15. Zero and negative entries never use a
    // place: with pValue 3 and two positives, -0.4 still becomes -0.2. For ties, 0.8 takes one
    // place wherever it stands, and the earlier 0.5 takes the other.
    const struct {
        const char* name;
        std::uint64_t pValue;
        std::vector<float> row;
        std::vector<float> expected;
    } cases[] = {
        {"top two kept", 2, {0.9f, 0.1f, 0.5f, 0.3f}, {0.9f, 0.05f, 0.5f, 0.15f}},
        {"pValue beyond the columns", 9, {0.9f, -0.2f, 0.0f, 0.3f}, {0.9f, -0.1f, 0.0f, 0.3f}},
        {"fewer positives than pValue", 3, {0.4f, -0.4f, 0.2f, -1.0f}, {0.4f, -0.2f, 0.2f, -0.5f}},
        {"equal values: earlier column stays", 2, {0.8f, 0.5f, 0.5f, 0.1f}, {0.8f, 0.5f, 0.25f, 0.05f}},
        {"equal values after a smaller one", 2, {0.5f, 0.5f, 0.8f, 0.1f}, {0.5f, 0.25f, 0.8f, 0.05f}},
        {"pValue 0 scales all", 0, {0.5f, 0.5f, 0.8f, 0.1f}, {0.25f, 0.25f, 0.4f, 0.05f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values;
        // The matrix has to be square, so the row under test is repeated four times. Row 2 is the
        // one compared, which also shows that rows after the first are handled.
        for (int r = 0; r < 4; ++r)
            values.insert(values.end(), c.row.begin(), c.row.end());
        Matrix aff(4, 4, values);
        refineAffinityRows(aff, c.pValue, 0.5f);
        for (std::uint64_t col = 0; col < 4; ++col)
            EXPECT_FLOAT_EQ(aff[2][col], c.expected[col]) << "column " << col;
    }
    // Two rows and three columns must be refused with this exact message, so the exception is
    // caught and its text compared.
    Matrix notSquare(2, 3);
    try {
        refineAffinityRows(notSquare, 1, 0.5f);
        FAIL() << "accepted";
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Affinity matrix must be square");
    }
}
