/*
 * Puts three CBLAS matrix products behind the interface that the NivraBlas facade calls, so the
 * facade never handles the kernel's own types.
 */
#pragma once
// The matrix products over the math kernel's CBLAS.
#include "nivra-blas/IBlasMatrixOps.h"

namespace NIVRA::BLAS {

class MklMatrixOps : public IBlasMatrixOps {
public:
    // m and n describe A as it is stored, whatever transpose says.
    void sgemv(int layout, int transpose, std::uint64_t m, std::uint64_t n, float alpha, const float* a,
               std::uint64_t lda, const float* x, float beta, float* y) const override;
    void sgemm(int layout, int transA, int transB, std::uint64_t m, std::uint64_t n, std::uint64_t k, float alpha,
               const float* a, std::uint64_t lda, const float* b, std::uint64_t ldb, float beta, float* c,
               std::uint64_t ldc) const override;
    // Only one triangle of C is written; a caller that needs the full matrix mirrors it.
    void ssyrk(int layout, int triangle, int transpose, std::uint64_t n, std::uint64_t k, float alpha, const float* a,
               std::uint64_t lda, float beta, float* c, std::uint64_t ldc) const override;
};

}  // namespace NIVRA::BLAS
