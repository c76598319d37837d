/*
 * Checks ssyevd and sgeev on matrices small enough to solve by hand. Valid calls take LAPACK's two
 * steps: a call with a length of -1 only reports the workspace needed, then a second one computes
 * with buffers of that size. For ssyevd a shared helper does both and returns info, which the
 * tests check before reading results. The illegal-argument cases call ssyevd directly, since they
 * expect it to stop at its argument check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mkl_lapack.h"

namespace {

// Runs the workspace query and the computation the way the packages do.
MKL_INT runSsyevd(const char* job, MKL_INT n, std::vector<float>& a, std::vector<float>& w) {
    w.assign(static_cast<std::size_t>(n), 0.0f);
    float workSize = 0.0f;
    MKL_INT iworkSize = 0;
    MKL_INT query = -1;
    MKL_INT info = 0;
    // With both lengths at -1 the sizes come back in workSize and iworkSize, and the matrix stays
    // intact for the second call. n doubles as the leading dimension, so a must hold n * n floats
    // without padding.
    ssyevd(job, "U", &n, a.data(), &n, w.data(), &workSize, &query, &iworkSize, &query, &info);
    if (info != 0)
        return info;
    MKL_INT lwork = static_cast<MKL_INT>(workSize);
    MKL_INT liwork = iworkSize;
    EXPECT_GE(lwork, 1);
    EXPECT_GE(liwork, 1);
    std::vector<float> work(static_cast<std::size_t>(lwork));
    std::vector<MKL_INT> iwork(static_cast<std::size_t>(liwork));
    ssyevd(job, "U", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
    return info;
}

TEST(LapackTest, SsyevdGivesAscendingEigenpairs) {
    // Symmetric, with eigenvalues 1, 3 and 5 (the 5 comes first on the diagonal).
    const std::vector<float> matrix{5.0f, 0.0f, 0.0f,  //
                                    0.0f, 2.0f, 1.0f,  //
                                    0.0f, 1.0f, 2.0f};
    std::vector<float> a = matrix;
    std::vector<float> w;
    ASSERT_EQ(runSsyevd("V", 3, a, w), 0);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_NEAR(w[0], 1.0f, 1e-5f);
    EXPECT_NEAR(w[1], 3.0f, 1e-5f);
    EXPECT_NEAR(w[2], 5.0f, 1e-5f);
    // Column j of the column-major result is the eigenvector of w[j].
    for (int j = 0; j < 3; ++j) {
        for (int r = 0; r < 3; ++r) {
            float av = 0.0f;
            for (int c = 0; c < 3; ++c)
                av += matrix[r * 3 + c] * a[j * 3 + c];
            EXPECT_NEAR(av, w[j] * a[j * 3 + r], 1e-5f);
        }
    }

    // The first run overwrote a with the eigenvectors, so the values-only run needs a fresh copy.
    std::vector<float> b = matrix;
    std::vector<float> valuesOnly;
    ASSERT_EQ(runSsyevd("N", 3, b, valuesOnly), 0);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(valuesOnly[j], w[j], 1e-5f);
}

TEST(LapackTest, IllegalArgumentsReportNegativeInfoAndReturn) {
    float a = 1.0f, w = 0.0f, work = 0.0f;
    MKL_INT iwork = 0, one = 1, query = -1, info = 0;

    MKL_INT tooLarge = static_cast<MKL_INT>(1) << 32;  // would wrap to 0 as a 32-bit integer
    // Info is minus the position of the bad argument: n is third, hence -3, and lda fifth, hence
    // -5.
    ssyevd("V", "U", &tooLarge, &a, &one, &w, &work, &query, &iwork, &query, &info);
    EXPECT_EQ(info, -3);

    MKL_INT negative = -1;
    ssyevd("V", "U", &negative, &a, &one, &w, &work, &query, &iwork, &query, &info);
    EXPECT_EQ(info, -3);

    MKL_INT zeroLda = 0;
    ssyevd("V", "U", &one, &a, &zeroLda, &w, &work, &query, &iwork, &query, &info);
    EXPECT_EQ(info, -5);

    ssyevd("X", "U", &one, &a, &one, &w, &work, &query, &iwork, &query, &info);
    EXPECT_EQ(info, -1);
}

TEST(LapackTest, SgeevFindsComplexPair) {
    // A rotation by 90 degrees: eigenvalues +i and -i.
    MKL_INT n = 2, lda = 2, ld = 1, info = 0, query = -1;
    // Stored by columns, (0, 1) then (-1, 0), so the characteristic polynomial is x * x + 1.
    std::vector<float> a{0.0f, 1.0f, -1.0f, 0.0f};
    float wr[2], wi[2], vl = 0.0f, vr = 0.0f, workSize = 0.0f;
    sgeev("N", "N", &n, a.data(), &lda, wr, wi, &vl, &ld, &vr, &ld, &workSize, &query, &info);
    ASSERT_EQ(info, 0);
    MKL_INT lwork = std::max<MKL_INT>(static_cast<MKL_INT>(workSize), 1);
    std::vector<float> work(static_cast<std::size_t>(lwork));
    sgeev("N", "N", &n, a.data(), &lda, wr, wi, &vl, &ld, &vr, &ld, work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    EXPECT_NEAR(wr[0], 0.0f, 1e-6f);
    EXPECT_NEAR(wr[1], 0.0f, 1e-6f);
    // Comparing the magnitude lets either member of the pair come first; the next check requires
    // opposite signs.
    EXPECT_NEAR(std::fabs(wi[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(wi[0], -wi[1], 1e-6f);
}

}  // namespace
