/*
 * Checks symmetric eigen decomposition as EigenLapack exposes it. The call overwrites the matrix
 * with eigenvectors in its columns and fills a vector with ascending eigenvalues, so the tests
 * keep a copy of the input and verify A v = lambda v against it. Eigenvectors are fixed only up to
 * sign, so no expected vectors are stored. Solver errors cannot be provoked reliably with real
 * data, so a subclass of the MKL layer injects them through the constructor that takes the
 * operations object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nivra-blas/EigenLapack.h"
#include "nivra-blas/MklEigenLapackOps.h"
#include "nivra-common/Matrix.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::EigenLapack;
using NIVRA::BLAS::MklEigenLapackOps;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsRuntimeErrorException;
using NIVRA::Containers::Matrix;

// Computes the upper triangle and copies it down, so mirrored entries are bit-identical and pass
// the symmetry check. The values depend only on seed and position: with seed 3, entry (0,1) is
// sin(93 + 0 + 13) = sin(106).
Matrix symmetric(std::size_t n, int seed) {
    Matrix m(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            const float v = static_cast<float>(std::sin(static_cast<double>(seed * 31 + i * 7 + j * 13)));
            m[i][j] = v;
            m[j][i] = v;
        }
    }
    return m;
}

// Checks A v = lambda v and |v| = 1 for every column of the decomposed matrix, and
// the ascending order of the eigenvalues.
void expectEigenPairs(const Matrix& a, const Matrix& vectors, const std::vector<float>& values) {
    const std::size_t n = a.rows();
    // A fatal assertion leaves only this helper, not the calling test, but that is enough to keep
    // values[j] below in range.
    ASSERT_EQ(values.size(), n);
    // Starting at 1 skips the comparison for n of 0 or 1, and LE lets repeated eigenvalues pass.
    for (std::size_t j = 1; j < n; ++j)
        EXPECT_LE(values[j - 1], values[j]);
    for (std::size_t j = 0; j < n; ++j) {
        double norm = 0.0;
        for (std::size_t r = 0; r < n; ++r) {
            double av = 0.0;
            for (std::size_t c = 0; c < n; ++c)
                av += a[r][c] * vectors[c][j];
            EXPECT_NEAR(av, values[j] * vectors[r][j], 1e-4) << "pair " << j << ", row " << r;
            norm += vectors[r][j] * vectors[r][j];
        }
        // The zero vector satisfies A v = lambda v for any lambda, so the unit length is what
        // rules out a column of zeros.
        EXPECT_NEAR(norm, 1.0, 1e-5) << "pair " << j;
    }
}

TEST(EigenLapackTest, TwoByTwo) {
    const auto eigen = EigenLapack::create();
    ASSERT_NE(eigen, nullptr);
    Matrix m(2, 2, std::vector<float>{2, 1, 1, 2});
    const Matrix original = m;
    // Three stale entries show that the vector is cut to the matrix size rather than appended to.
    std::vector<float> values{42, 42, 42};
    eigen->eigenDecomposeSymmetric(m, values, true);
    ASSERT_EQ(values.size(), 2u);
    // The trace is 4 and the determinant 3, so the eigenvalues are 1 and 3.
    EXPECT_NEAR(values[0], 1.0f, 1e-6f);
    EXPECT_NEAR(values[1], 3.0f, 1e-6f);
    // Columns proportional to (1, -1) and (1, 1).
    EXPECT_NEAR(m[0][0], -m[1][0], 1e-6f);
    EXPECT_NEAR(m[0][1], m[1][1], 1e-6f);
    expectEigenPairs(original, m, values);
}

TEST(EigenLapackTest, OneByOneAndEmpty) {
    const auto eigen = EigenLapack::create();
    Matrix one(1, 1, std::vector<float>{5});
    std::vector<float> values;
    eigen->eigenDecomposeSymmetric(one, values, true);
    EXPECT_EQ(values, std::vector<float>{5});
    // Either sign is a valid unit eigenvector of a 1 x 1 matrix.
    EXPECT_EQ(std::fabs(one[0][0]), 1.0f);

    // An empty matrix is accepted, and the two old values must be gone afterwards.
    Matrix empty;
    std::vector<float> none{1, 2};
    eigen->eigenDecomposeSymmetric(empty, none, true);
    EXPECT_TRUE(none.empty());
}

TEST(EigenLapackTest, LargerMatricesGiveAscendingEigenPairs) {
    const auto eigen = EigenLapack::create();
    for (const std::size_t n : {3u, 8u, 33u}) {
        SCOPED_TRACE(n);
        const Matrix original = symmetric(n, static_cast<int>(n));
        Matrix vectors = original;
        std::vector<float> values;
        eigen->eigenDecomposeSymmetric(vectors, values, true);
        expectEigenPairs(original, vectors, values);

        // Needs a fresh copy because the first call replaced its matrix. With the flag false only
        // the eigenvalues are compared; what is left in scratch is not checked.
        Matrix scratch = original;
        std::vector<float> valuesOnly;
        eigen->eigenDecomposeSymmetric(scratch, valuesOnly, false);
        ASSERT_EQ(valuesOnly.size(), n);
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_NEAR(valuesOnly[j], values[j], 1e-5f);
    }
}

TEST(EigenLapackTest, RefusesMatricesThatAreNotSymmetricOrSquare) {
    const auto eigen = EigenLapack::create();
    // Symmetry is tested with a tolerance: a difference of about 1e-6 is accepted here, while the
    // 2e-5 in the skewed matrix below is refused.
    Matrix nearly(2, 2, std::vector<float>{1, 0.5f, 0.500001f, 1});
    std::vector<float> values;
    eigen->eigenDecomposeSymmetric(nearly, values, false);
    EXPECT_EQ(values.size(), 2u);

    const std::vector<float> skewed{1, 0.5f, 0.50002f, 1};
    Matrix notSymmetric(2, 2, skewed);
    std::vector<float> untouched{7};
    try {
        eigen->eigenDecomposeSymmetric(notSymmetric, untouched, true);
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "EigenLapack::eigenDecomposeSymmetric: input matrix is not symmetric.\n");
    }
    // Refusal comes before any write, so both the output vector and the input matrix keep their
    // contents.
    EXPECT_EQ(untouched, std::vector<float>{7});
    EXPECT_EQ(std::vector<float>(notSymmetric.data(), notSymmetric.data() + 4), skewed);

    Matrix wide(2, 3);
    try {
        eigen->eigenDecomposeSymmetric(wide, untouched, true);
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "EigenLapack::eigenDecomposeSymmetric: input matrix is not symmetric.\n");
    }
    try {
        // The implementation method has its own shape check and message, so it is guarded even
        // when called without the symmetry test in front.
        eigen->eigenDecomposeSymmetricImplD(wide, untouched, "V");
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "EigenLapack::eigenDecomposeSymmetricImplD: input matrix is not sqare.\n");
    }
    EXPECT_EQ(untouched, std::vector<float>{7});
}

// Answers the workspace query and then reports the chosen info on one of the calls.
class FailingOps : public MklEigenLapackOps {
public:
    FailingOps(int failingCall, MKL_INT info) : failingCall(failingCall), failInfo(info) {}

    void ssyevd(const char* jobz, const char* uplo, const MKL_INT* n, float* a, const MKL_INT* lda, float* w,
                float* work, const MKL_INT* lwork, MKL_INT* iwork, const MKL_INT* liwork,
                MKL_INT* info) const override {
        // Counting before comparing makes the first call number 1. The failing call writes nothing
        // but info, leaving the other outputs as they were.
        if (++calls == failingCall) {
            *info = failInfo;
            return;
        }
        MklEigenLapackOps::ssyevd(jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info);
    }

    // Mutable because the override is const; the test reads it after the decomposition.
    mutable int calls = 0;

private:
    int failingCall;
    MKL_INT failInfo;
};

TEST(EigenLapackTest, SolverFailuresAreReported) {
    // By LAPACK convention a negative info names the illegal argument and a positive one means no
    // convergence. Call 1 is the workspace query and call 2 the computation.
    struct Case {
        const char* name;
        int failingCall;
        MKL_INT info;
    };
    // An illegal-argument answer (negative info) leaves the size answers unwritten,
    // so going on would size the workspace from garbage.
    const Case cases[] = {{"query, illegal argument", 1, -5},
                          {"query, no convergence", 1, 2},
                          {"computation, illegal argument", 2, -8},
                          {"computation, no convergence", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ops = std::make_shared<FailingOps>(c.failingCall, c.info);
        const EigenLapack eigen(ops);
        Matrix m(2, 2, std::vector<float>{2, 1, 1, 2});
        std::vector<float> values;
        try {
            eigen.eigenDecomposeSymmetric(m, values, true);
            ADD_FAILURE() << "failure reported as success";
        } catch (const VmsRuntimeErrorException& e) {
            EXPECT_STREQ(e.what(),
                         "EigenLapack::eigenDecomposeSymmetricImplD: The algorithm failed to compute eigenvalues.\n");
        }
        // A failed query must not be followed by the computation: for the first case the count
        // stays at 1.
        EXPECT_EQ(ops->calls, c.failingCall);
        // Unlike refused input, a solver failure leaves the vector already resized, so its size
        // says nothing about success.
        EXPECT_EQ(values.size(), 2u);
    }
}

}  // namespace
