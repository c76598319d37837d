/*
 * Checks the linked CBLAS and LAPACKE with a matrix product and a symmetric eigenproblem small
 * enough to work out by hand.
 */
#include <cblas.h>
#include <gtest/gtest.h>
#include <lapacke.h>

#include <vector>

TEST(BlasLapackSmokeTest, SgemmMultipliesRowMajorMatrices) {
    const std::vector<float> a = {1, 2, 3, 4, 5, 6};     // 2 x 3
    const std::vector<float> b = {7, 8, 9, 10, 11, 12};  // 3 x 2
    // The -1 values must vanish, since a beta of 0 overwrites c. Its first element is 1*7 + 2*9 +
    // 3*11 = 58.
    std::vector<float> c(4, -1);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 1.0f, a.data(), 3, b.data(), 2, 0.0f, c.data(), 2);
    EXPECT_EQ(c, (std::vector<float>{58, 64, 139, 154}));
}

TEST(BlasLapackSmokeTest, SsyevdFindsEigenvaluesAndVectors) {
    // With 'V' the call replaces m by the eigenvectors, one per column; the eigenvalues come in
    // ascending order.
    std::vector<float> m = {2, 1, 1, 2};
    std::vector<float> w(2);
    ASSERT_EQ(LAPACKE_ssyevd(LAPACK_ROW_MAJOR, 'V', 'U', 2, m.data(), 2, w.data()), 0);
    EXPECT_NEAR(w[0], 1.0f, 1e-6f);
    EXPECT_NEAR(w[1], 3.0f, 1e-6f);
    // The eigenvector of 3 is (1, 1) / sqrt(2), up to sign, in the second column.
    EXPECT_NEAR(std::abs(m[1]), 0.70710678f, 1e-6f);
    EXPECT_NEAR(m[1], m[3], 1e-6f);
}
