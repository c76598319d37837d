/*
 * Checks cosine similarity from a single pair of vectors up to a whole affinity matrix. The block
 * function works on rows that normalizeRows has already scaled, so a plain dot product is the
 * cosine, and its results are compared with the pairwise function, which needs no scaling. Zero
 * vectors have no direction and give 0 throughout instead of a division by zero. The exact texts
 * of refused row ranges are checked as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

Matrix rowsOf(std::uint64_t rows, std::uint64_t cols, std::vector<float> values) {
    return Matrix(rows, cols, std::move(values));
}

// Turns the outcome of a call into a string, so that a refusal and a success can be compared in
// the same way. Exceptions of other types pass through and fail the test.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const VmsInvalidParameterException& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace

TEST(CosineSimilarityTest, ComparesDirectionsOnly) {
    const std::vector<float> a{1.0f, 2.0f, -3.0f};
    const std::vector<float> scaled{10.0f, 20.0f, -30.0f};
    const std::vector<float> opposite{-2.0f, -4.0f, 6.0f};
    // The dot product with a is 1 * 2 + 2 * -1 + -3 * 0 = 0 without rounding, which allows the
    // exact comparison below.
    const std::vector<float> orthogonal{2.0f, -1.0f, 0.0f};
    const std::vector<float> zero{0.0f, 0.0f, 0.0f};
    EXPECT_NEAR(cosineSimilarity(a.data(), a.data(), 3), 1.0f, 1e-6f);
    EXPECT_NEAR(cosineSimilarity(a.data(), scaled.data(), 3), 1.0f, 1e-6f);
    EXPECT_NEAR(cosineSimilarity(a.data(), opposite.data(), 3), -1.0f, 1e-6f);
    EXPECT_EQ(cosineSimilarity(a.data(), orthogonal.data(), 3), 0.0f);
    EXPECT_EQ(cosineSimilarity(zero.data(), a.data(), 3), 0.0f);
    EXPECT_EQ(cosineSimilarity(zero.data(), zero.data(), 3), 0.0f);
}

TEST(CosineSimilarityTest, NormalizesEachRowAndLeavesZeroRows) {
    // The first row has length 5 and becomes 0.6, 0.8. The zero row must not turn into NaN, and
    // the short last row shows that a length of 0.001 is not taken for zero.
    Matrix m = rowsOf(3, 2, {3.0f, 4.0f, 0.0f, 0.0f, -1e-3f, 0.0f});
    normalizeRows(m);
    EXPECT_FLOAT_EQ(m[0][0], 0.6f);
    EXPECT_FLOAT_EQ(m[0][1], 0.8f);
    EXPECT_EQ(m[1][0], 0.0f);
    EXPECT_EQ(m[1][1], 0.0f);
    EXPECT_FLOAT_EQ(m[2][0], -1.0f);
    EXPECT_EQ(m[2][1], 0.0f);
}

TEST(CosineSimilarityTest, BlockHoldsTheDotProductsOfTheSelectedRows) {
    Matrix a = rowsOf(4, 3, {1, 2, 3, -1, 0, 2, 0.5f, 0.5f, -1, 3, -2, 1});
    Matrix b = rowsOf(3, 3, {0, 1, 0, 2, -1, 1, 1, 1, 1});
    normalizeRows(a);
    normalizeRows(b);
    Matrix result(7, 1);  // any earlier shape is replaced
    // Rows 1 to 3 of a against rows 1 and 2 of b give a 3 by 2 result that counts from 0, hence
    // the 1 + i and 1 + j below.
    cosineSimilarityMatrix(a, 1, 4, b, 1, 3, result);
    ASSERT_EQ(result.rows(), 3u);
    ASSERT_EQ(result.cols(), 2u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        for (std::uint64_t j = 0; j < 2; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            EXPECT_NEAR(result[i][j], cosineSimilarity(a[1 + i], b[1 + j], 3), 1e-6f);
        }
    }
}

TEST(CosineSimilarityTest, ClampsRoundingPastOne) {
    // Rows that are not unit length stand in for normalised rows whose dot product
    // rounded past the range.
    const Matrix m = rowsOf(2, 1, {2.0f, -2.0f});
    // The products are 4 and -4, far enough out of range that only clamping gives exactly 1 and
    // -1.
    Matrix result;
    cosineSimilarityMatrix(m, 0, 2, m, 0, 2, result);
    EXPECT_EQ(result.data()[0], 1.0f);
    EXPECT_EQ(result.data()[1], -1.0f);
    EXPECT_EQ(result.data()[2], -1.0f);
    EXPECT_EQ(result.data()[3], 1.0f);
}

TEST(CosineSimilarityTest, RefusesBadRangesWithItsTexts) {
    const Matrix a(3, 2);
    const Matrix b(2, 2);
    const Matrix narrow(2, 1);
    Matrix result;
    // Texts are compared whole, tabs and spacing included, so a change to any of these messages
    // has to be made here too.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"empty a range", [&] { cosineSimilarityMatrix(a, 1, 1, b, 0, 2, result); },
         "aRowsBegin must be less than aRowsEnd,\n\tbut aRowsBegin is: 1\n\tand aRowsEnd is:   1"},
        {"a past its rows", [&] { cosineSimilarityMatrix(a, 0, 4, b, 0, 2, result); },
         "aRowsEnd must be not more than aRowSize,\n\tbut aRowsEnd is: 4\n\tand aRowSize is: 3"},
        {"reversed b range", [&] { cosineSimilarityMatrix(a, 0, 3, b, 2, 1, result); },
         "bRowsBegin must be less than bRowsEnd,\n\tbut bRowsBegin is: 2\n\tand bRowsEnd isL   1"},
        {"b past its rows", [&] { cosineSimilarityMatrix(a, 0, 3, b, 0, 3, result); },
         "bRowsEnd must be less than bRowSize,\n\tbut bRowsEnd is: 3\n\tand bRowSize is: 2"},
        {"columns differ", [&] { cosineSimilarityMatrix(a, 0, 3, narrow, 0, 2, result); },
         "aNorm and bNorm must have the same number of columns,\n\tbut a has: 2\n\tand b has: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.call), c.text);
    }
    // An end equal to the number of rows is accepted for both matrices: 3 of 3 and 2 of 2.
    EXPECT_EQ(refusal([&] { cosineSimilarityMatrix(a, 0, 3, b, 0, 2, result); }), "no exception");
}

TEST(CosineSimilarityTest, AffinityIsExactlySymmetricWithUnitDiagonal) {
    Matrix embeddings(9, 5);
    // The factors 1 to 4 keep the rows from having unit length, so the affinity has to normalise
    // them itself.
    for (std::size_t i = 0; i < embeddings.size(); ++i)
        embeddings.data()[i] = std::sin(0.7f * static_cast<float>(i)) * static_cast<float>(i % 4 + 1);
    // A zero row in the middle must give 0 on the diagonal, where other rows give 1.
    for (std::uint64_t c = 0; c < 5; ++c)
        embeddings[4][c] = 0.0f;
    const Matrix affinity = cosineAffinity(embeddings);
    ASSERT_EQ(affinity.rows(), 9u);
    ASSERT_EQ(affinity.cols(), 9u);
    for (std::uint64_t i = 0; i < 9; ++i) {
        if (i == 4)
            EXPECT_EQ(affinity[i][i], 0.0f);
        else
            EXPECT_NEAR(affinity[i][i], 1.0f, 1e-6f);
        for (std::uint64_t j = 0; j < 9; ++j) {
            // Exact equality on purpose: both halves must hold the same bits, not merely close
            // values.
            EXPECT_EQ(affinity[i][j], affinity[j][i]);
            EXPECT_LE(std::fabs(affinity[i][j]), 1.0f);
        }
    }

    const Matrix single = cosineAffinity(rowsOf(1, 3, {0.2f, -5.0f, 1.0f}));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FLOAT_EQ(single.data()[0], 1.0f);
}
