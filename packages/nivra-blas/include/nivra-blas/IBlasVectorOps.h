#pragma once
// Element-wise float vector arithmetic behind NivraBlas. Each operation throws
// NIVRA::COMMON::VmsInvalidParameterException when a pointer is null and checks
// nothing else; the output may be the same buffer as an input.
//
// Threading: implementations are stateless; concurrent calls on buffers that do not
// overlap are safe.

namespace NIVRA::BLAS {

class IBlasVectorOps {
public:
    virtual ~IBlasVectorOps() = default;

    // y[i] = a[i]^2. Source, count, destination.
    virtual void blasVsSqr(const float* a, int n, float* y) const = 0;
    // y[i] = a[i] + b[i], a[i] - b[i], a[i] * b[i], a[i] / b[i].
    virtual void blasVsAdd(int n, const float* a, const float* b, float* y) const = 0;
    virtual void blasVsSub(int n, const float* a, const float* b, float* y) const = 0;
    virtual void blasVsMul(int n, const float* a, const float* b, float* y) const = 0;
    virtual void blasVsDiv(int n, const float* a, const float* b, float* y) const = 0;
};

}  // namespace NIVRA::BLAS
