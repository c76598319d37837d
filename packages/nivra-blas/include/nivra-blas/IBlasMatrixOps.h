#pragma once
// Matrix products behind NivraBlas. Matrices are float buffers described by layout,
// dimensions and leading dimensions, as in CBLAS; each operation checks its pointers
// and leading dimensions, throws NIVRA::COMMON::VmsInvalidParameterException on a
// violation and otherwise makes one library call.
//
// Small integer codes: layout 0 row-major, 1 column-major; transpose 0 none,
// 1 transpose, 2 conjugate transpose (any other value means none); triangle 0 upper,
// 1 lower.
//
// Threading: implementations are stateless; concurrent calls on buffers that do not
// overlap are safe.
#include <cstdint>

namespace NIVRA::BLAS {

class IBlasMatrixOps {
public:
    virtual ~IBlasMatrixOps() = default;

    // y = alpha * op(A) * x + beta * y, with A of m rows and n columns.
    virtual void sgemv(int layout, int transpose, std::uint64_t m, std::uint64_t n, float alpha, const float* a,
                       std::uint64_t lda, const float* x, float beta, float* y) const = 0;
    // C = alpha * op(A) * op(B) + beta * C, with op(A) m x k and op(B) k x n.
    virtual void sgemm(int layout, int transA, int transB, std::uint64_t m, std::uint64_t n, std::uint64_t k,
                       float alpha, const float* a, std::uint64_t lda, const float* b, std::uint64_t ldb, float beta,
                       float* c, std::uint64_t ldc) const = 0;
    // The chosen triangle of C = alpha * op(A) * op(A)^T + beta * C, C of order n,
    // op(A) n x k. The other triangle is not written.
    virtual void ssyrk(int layout, int triangle, int transpose, std::uint64_t n, std::uint64_t k, float alpha,
                       const float* a, std::uint64_t lda, float beta, float* c, std::uint64_t ldc) const = 0;
};

}  // namespace NIVRA::BLAS
