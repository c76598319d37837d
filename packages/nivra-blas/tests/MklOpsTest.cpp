/*
 * Exercises the thin MKL wrappers directly, without the facade above them. One group of cases
 * passes null pointers or leading dimensions that are too small and compares the exception text;
 * the other runs small products whose results can be worked out by hand. The leading dimension
 * counts the elements between stored rows in row-major layout and between stored columns in
 * column-major layout, which is why the same bad value is reported against a different dimension
 * when layout or transposition changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nivra-blas/MklMatrixOps.h"
#include "nivra-blas/MklVectorOps.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::MklMatrixOps;
using NIVRA::BLAS::MklVectorOps;
using NIVRA::COMMON::VmsInvalidParameterException;

// Layout and transposition are plain ints sharing the values 0 and 1, so swapping the two
// arguments still compiles and has to be caught by results or messages.
constexpr int kRowMajor = 0;
constexpr int kColMajor = 1;
constexpr int kNo = 0;
constexpr int kTrans = 1;

// The message serves both as the expected text and as the trace label of the case.
struct Case {
    std::string message;
    std::function<void()> call;
};

// A call that returns normally or throws with another text is recorded and the loop goes on. An
// exception of a different type is not caught here and ends the test.
void expectMessages(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(MklOpsTest, MatrixArgumentChecks) {
    const MklMatrixOps ops;
    // Input and output share this buffer, which works only because each call below has to throw
    // before it computes anything.
    std::vector<float> buf(64, 1.0f);
    const float* p = buf.data();
    float* y = buf.data();
    // In the leading dimension cases for sgemm the other two are valid, so the message can come
    // from one check only. For example, row-major with A transposed, m = 2 and k = 4 stores A as 4
    // x 2, so lda must be at least 2 and 1 is refused. The max(1, ...) matters for empty shapes: a
    // 2 x 0 matrix still refuses lda 0.
    expectMessages({
        {"MklMatrixOps::sgemv: nullptr passed as argument",
         [&] { ops.sgemv(kRowMajor, kNo, 2, 3, 1, nullptr, 3, p, 0, y); }},
        {"MklMatrixOps::sgemv: lda < std::max(1, n)", [&] { ops.sgemv(kRowMajor, kNo, 2, 3, 1, p, 2, p, 0, y); }},
        {"MklMatrixOps::sgemv: lda < std::max(1, m)", [&] { ops.sgemv(kColMajor, kNo, 2, 3, 1, p, 1, p, 0, y); }},
        {"MklMatrixOps::sgemv: lda < std::max(1, n)", [&] { ops.sgemv(kRowMajor, kNo, 2, 0, 1, p, 0, p, 0, y); }},

        {"MklMatrixOps::sgemm: nullptr passed as argument",
         [&] { ops.sgemm(kRowMajor, kNo, kNo, 2, 2, 2, 1, p, 2, p, 2, 0, nullptr, 2); }},
        // Row-major: A not transposed is m x k (lda >= k), transposed k x m (lda >= m).
        {"MklMatrixOps::sgemm: lda < std::max(1, k)",
         [&] { ops.sgemm(kRowMajor, kNo, kNo, 2, 3, 4, 1, p, 3, p, 3, 0, y, 3); }},
        {"MklMatrixOps::sgemm: lda < std::max(1, m)",
         [&] { ops.sgemm(kRowMajor, kTrans, kNo, 2, 3, 4, 1, p, 1, p, 3, 0, y, 3); }},
        {"MklMatrixOps::sgemm: ldb < std::max(1, n)",
         [&] { ops.sgemm(kRowMajor, kNo, kNo, 2, 3, 4, 1, p, 4, p, 2, 0, y, 3); }},
        {"MklMatrixOps::sgemm: ldb < std::max(1, k)",
         [&] { ops.sgemm(kRowMajor, kNo, kTrans, 2, 3, 4, 1, p, 4, p, 3, 0, y, 3); }},
        {"MklMatrixOps::sgemm: ldc < std::max(1, n)",
         [&] { ops.sgemm(kRowMajor, kNo, kNo, 2, 3, 4, 1, p, 4, p, 3, 0, y, 2); }},
        // Column-major swaps the roles.
        {"MklMatrixOps::sgemm: lda < std::max(1, m)",
         [&] { ops.sgemm(kColMajor, kNo, kNo, 2, 3, 4, 1, p, 1, p, 4, 0, y, 2); }},
        {"MklMatrixOps::sgemm: lda < std::max(1, k)",
         [&] { ops.sgemm(kColMajor, kTrans, kNo, 2, 3, 4, 1, p, 3, p, 4, 0, y, 2); }},
        {"MklMatrixOps::sgemm: ldb < std::max(1, k)",
         [&] { ops.sgemm(kColMajor, kNo, kNo, 2, 3, 4, 1, p, 2, p, 3, 0, y, 2); }},
        {"MklMatrixOps::sgemm: ldb < std::max(1, n)",
         [&] { ops.sgemm(kColMajor, kNo, kTrans, 2, 3, 4, 1, p, 2, p, 2, 0, y, 2); }},
        {"MklMatrixOps::sgemm: ldc < std::max(1, m)",
         [&] { ops.sgemm(kColMajor, kNo, kNo, 2, 3, 4, 1, p, 2, p, 4, 0, y, 1); }},

        {"MklMatrixOps::ssyrk: nullptr passed as argument",
         [&] { ops.ssyrk(kRowMajor, 0, kNo, 2, 3, 1, nullptr, 3, 0, y, 2); }},
        {"MklMatrixOps::ssyrk: lda < std::max(1, k)", [&] { ops.ssyrk(kRowMajor, 0, kNo, 2, 3, 1, p, 2, 0, y, 2); }},
        {"MklMatrixOps::ssyrk: lda < std::max(1, n)", [&] { ops.ssyrk(kRowMajor, 0, kTrans, 4, 3, 1, p, 3, 0, y, 4); }},
        {"MklMatrixOps::ssyrk: lda < std::max(1, k)", [&] { ops.ssyrk(kColMajor, 0, kTrans, 4, 3, 1, p, 2, 0, y, 4); }},
        {"MklMatrixOps::ssyrk: lda < std::max(1, n)", [&] { ops.ssyrk(kColMajor, 0, kNo, 4, 3, 1, p, 3, 0, y, 4); }},
        {"MklMatrixOps::ssyrk: ldc < std::max(1, n)", [&] { ops.ssyrk(kRowMajor, 0, kNo, 4, 3, 1, p, 3, 0, y, 3); }},
    });
}

TEST(MklOpsTest, MatrixProductsComputeTheirFormulas) {
    const MklMatrixOps ops;
    // A = {1 2 3 / 4 5 6} row-major.
    const std::vector<float> a{1, 2, 3, 4, 5, 6};
    std::vector<float> y{1, 1};
    const std::vector<float> x{1, 0, -1};
    // Non-trivial alpha and beta show that both are applied: each row of A gives -2 with x, so y
    // becomes 2 * -2 + 10 * 1 = 6.
    ops.sgemv(kRowMajor, kNo, 2, 3, 2.0f, a.data(), 3, x.data(), 10.0f, y.data());
    EXPECT_EQ(y, (std::vector<float>{2 * -2 + 10, 2 * -2 + 10}));

    // The same buffer read column-major is A^T (3 x 2, lda 3).
    std::vector<float> yc(3, 0.0f);
    const std::vector<float> x2{1, 1};
    // Read by columns the buffer is {1 2 3} and {4 5 6}, and adding them gives {5 7 9}.
    ops.sgemv(kColMajor, kNo, 3, 2, 1.0f, a.data(), 3, x2.data(), 0.0f, yc.data());
    EXPECT_EQ(yc, (std::vector<float>{5, 7, 9}));

    // Lower triangle of A * A^T; the upper element stays as it was.
    std::vector<float> c{-1, -1, -1, -1};
    // The products are 1+4+9 = 14, 4+10+18 = 32 and 16+25+36 = 77. The -1 left at index 1 proves
    // that a caller who needs the full matrix must mirror the triangle itself.
    ops.ssyrk(kRowMajor, 1, kNo, 2, 3, 1.0f, a.data(), 3, 0.0f, c.data(), 2);
    EXPECT_EQ(c, (std::vector<float>{14, -1, 32, 77}));

    std::vector<float> g(4, 0.0f);
    // The general routine fills both triangles, and its lower one agrees with the ssyrk result
    // above.
    ops.sgemm(kRowMajor, kNo, kTrans, 2, 2, 3, 1.0f, a.data(), 3, a.data(), 3, 0.0f, g.data(), 2);
    EXPECT_EQ(g, (std::vector<float>{14, 32, 32, 77}));
}

TEST(MklOpsTest, VectorOperations) {
    const MklVectorOps ops;
    const std::vector<float> a{1, -2, 3};
    const std::vector<float> b{4, 5, -6};
    std::vector<float> y(3);
    // Here the input comes before the length, while the two-operand routines take the length
    // first. The same y is reused throughout, so each routine must overwrite its old contents
    // rather than add to them.
    ops.blasVsSqr(a.data(), 3, y.data());
    EXPECT_EQ(y, (std::vector<float>{1, 4, 9}));
    ops.blasVsAdd(3, a.data(), b.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{5, 3, -3}));
    ops.blasVsSub(3, a.data(), b.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{-3, -7, 9}));
    ops.blasVsMul(3, a.data(), b.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{4, -10, -18}));
    // Dividing b by a keeps the quotients exact in float: 4/1, 5/-2 and -6/3. The other way round,
    // -2/5 would be rounded.
    ops.blasVsDiv(3, b.data(), a.data(), y.data());
    EXPECT_EQ(y, (std::vector<float>{4, -2.5f, -2}));

    // One float is enough for inputs and outputs alike, as the length is 1 in these calls.
    float f = 0.0f;
    expectMessages({
        {"MklVectorOps::blasVsSqr: nullptr passed as argument", [&] { ops.blasVsSqr(nullptr, 1, &f); }},
        {"MklVectorOps::blasVsSqr: nullptr passed as argument", [&] { ops.blasVsSqr(&f, 1, nullptr); }},
        {"MklVectorOps::blasVsAdd: nullptr passed as argument", [&] { ops.blasVsAdd(1, &f, nullptr, &f); }},
        {"MklVectorOps::blasVsSub: nullptr passed as argument", [&] { ops.blasVsSub(1, nullptr, &f, &f); }},
        {"MklVectorOps::blasVsMul: nullptr passed as argument", [&] { ops.blasVsMul(1, &f, &f, nullptr); }},
        {"MklVectorOps::blasVsDiv: nullptr passed as argument", [&] { ops.blasVsDiv(1, &f, nullptr, &f); }},
    });
}

}  // namespace
