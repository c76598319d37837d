#pragma once
// The element-wise vector arithmetic over the math kernel's vector functions.
#include "nivra-blas/IBlasVectorOps.h"

namespace NIVRA::BLAS {

class MklVectorOps : public IBlasVectorOps {
public:
    void blasVsSqr(const float* a, int n, float* y) const override;
    void blasVsAdd(int n, const float* a, const float* b, float* y) const override;
    void blasVsSub(int n, const float* a, const float* b, float* y) const override;
    void blasVsMul(int n, const float* a, const float* b, float* y) const override;
    void blasVsDiv(int n, const float* a, const float* b, float* y) const override;
};

}  // namespace NIVRA::BLAS
