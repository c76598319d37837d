/*
 * Checks the arguments of three matrix products and forwards them to CBLAS. Each method first
 * refuses null pointers, then compares every leading dimension with the smallest one the layout
 * and transposition allow, and last translates the integer codes into CBLAS enums. A refused call
 * throws before the kernel runs, so the output is untouched. The lengths of the buffers are not
 * known here and remain the caller's duty.
 */
#include "nivra-blas/MklMatrixOps.h"

#include <algorithm>

#include "mkl.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

// Layout codes other than 0 and 1 are never passed; like an unknown transpose code,
// anything but column-major is taken as the default, row-major.
CBLAS_LAYOUT toLayout(int layout) {
    return layout == 1 ? CblasColMajor : CblasRowMajor;
}

bool isColumnMajor(int layout) {
    return layout == 1;
}

// For real floats the conjugate transpose equals the plain transpose, so codes 1 and 2 give the
// same numbers.
CBLAS_TRANSPOSE toTranspose(int transpose) {
    switch (transpose) {
        case 1:
            return CblasTrans;
        case 2:
            return CblasConjTrans;
        default:
            return CblasNoTrans;
    }
}

bool isTransposed(int transpose) {
    return toTranspose(transpose) != CblasNoTrans;
}

// Code 1 is the lower triangle and any other value the upper one.
CBLAS_UPLO toTriangle(int triangle) {
    return triangle == 1 ? CblasLower : CblasUpper;
}

// BLAS wants a leading dimension of at least 1 even when the matrix has an extent of 0.
std::uint64_t atLeastOne(std::uint64_t value) {
    return std::max<std::uint64_t>(1, value);
}

// The 64-bit interface of the math library; it refuses what its 32-bit back end
// cannot hold.
MKL_INT toInt(std::uint64_t value) {
    return static_cast<MKL_INT>(value);
}

// Does not return; the checks below rely on the throw to keep them from reaching the kernel call.
void fail(const char* message) {
    throw VmsInvalidParameterException(message);
}

}  // namespace

void MklMatrixOps::sgemv(int layout, int transpose, std::uint64_t m, std::uint64_t n, float alpha, const float* a,
                         std::uint64_t lda, const float* x, float beta, float* y) const {
    if (a == nullptr || x == nullptr || y == nullptr)
        fail("MklMatrixOps::sgemv: nullptr passed as argument");
    // The transpose flag plays no part, because m and n are the stored extents. A 2x3 matrix needs
    // lda of at least 3 in row-major and 2 in column-major.
    if (isColumnMajor(layout)) {
        if (lda < atLeastOne(m))
            fail("MklMatrixOps::sgemv: lda < std::max(1, m)");
    } else {
        if (lda < atLeastOne(n))
            fail("MklMatrixOps::sgemv: lda < std::max(1, n)");
    }
    // Both vectors are contiguous, hence the two increments of 1.
    cblas_sgemv(toLayout(layout), toTranspose(transpose), toInt(m), toInt(n), alpha, a, toInt(lda), x,
                static_cast<MKL_INT>(1), beta, y, static_cast<MKL_INT>(1));
}

void MklMatrixOps::sgemm(int layout, int transA, int transB, std::uint64_t m, std::uint64_t n, std::uint64_t k,
                         float alpha, const float* a, std::uint64_t lda, const float* b, std::uint64_t ldb, float beta,
                         float* c, std::uint64_t ldc) const {
    if (a == nullptr || b == nullptr || c == nullptr)
        fail("MklMatrixOps::sgemm: nullptr passed as argument");
    // Here m, n and k describe op(A), m x k, and op(B), k x n, not the stored matrices. In
    // row-major with m = 2 and k = 3, a plain A is stored 2x3 and needs lda >= 3, while a
    // transposed A is stored 3x2 and needs lda >= 2.
    const bool colMajor = isColumnMajor(layout);
    // The leading dimension of a stored matrix is its stored row length (row-major)
    // or column length (column-major).
    if ((!colMajor && isTransposed(transA)) || (colMajor && !isTransposed(transA))) {
        if (lda < atLeastOne(m))
            fail("MklMatrixOps::sgemm: lda < std::max(1, m)");
    } else {
        if (lda < atLeastOne(k))
            fail("MklMatrixOps::sgemm: lda < std::max(1, k)");
    }
    // A transposed row-major B is stored n x k, so its rows hold k elements.
    if ((!colMajor && isTransposed(transB)) || (colMajor && !isTransposed(transB))) {
        if (ldb < atLeastOne(k))
            fail("MklMatrixOps::sgemm: ldb < std::max(1, k)");
    } else {
        if (ldb < atLeastOne(n))
            fail("MklMatrixOps::sgemm: ldb < std::max(1, n)");
    }
    if (!colMajor) {
        if (ldc < atLeastOne(n))
            fail("MklMatrixOps::sgemm: ldc < std::max(1, n)");
    } else {
        if (ldc < atLeastOne(m))
            fail("MklMatrixOps::sgemm: ldc < std::max(1, m)");
    }
    cblas_sgemm(toLayout(layout), toTranspose(transA), toTranspose(transB), toInt(m), toInt(n), toInt(k), alpha, a,
                toInt(lda), b, toInt(ldb), beta, c, toInt(ldc));
}

void MklMatrixOps::ssyrk(int layout, int triangle, int transpose, std::uint64_t n, std::uint64_t k, float alpha,
                         const float* a, std::uint64_t lda, float beta, float* c, std::uint64_t ldc) const {
    if (a == nullptr || c == nullptr)
        fail("MklMatrixOps::ssyrk: nullptr passed as argument");
    const bool colMajor = isColumnMajor(layout);
    // op(A) is n x k, so a plain row-major A has rows of k elements and a transposed one rows of
    // n.
    if ((!colMajor && !isTransposed(transpose)) || (colMajor && isTransposed(transpose))) {
        if (lda < atLeastOne(k))
            fail("MklMatrixOps::ssyrk: lda < std::max(1, k)");
    } else {
        if (lda < atLeastOne(n))
            fail("MklMatrixOps::ssyrk: lda < std::max(1, n)");
    }
    // C is n x n, so the bound is the same in both layouts.
    if (ldc < atLeastOne(n))
        fail("MklMatrixOps::ssyrk: ldc < std::max(1, n)");
    cblas_ssyrk(toLayout(layout), toTriangle(triangle), toTranspose(transpose), toInt(n), toInt(k), alpha, a,
                toInt(lda), beta, c, toInt(ldc));
}

}  // namespace NIVRA::BLAS
