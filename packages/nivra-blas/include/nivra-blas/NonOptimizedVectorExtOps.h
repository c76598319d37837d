/*
 * Supplies the operations the facade cannot get from the kernel's real-valued vector functions:
 * means, scalar and coefficient forms, complex products and activations. Sizes travel as one count
 * per call, so whoever calls must already have matched the buffers; NivraBlas does that before it
 * forwards. The class has no fields, which lets several callers share one instance.
 */
#pragma once
// Plain sequential loops for the extension operations; the compiler may vectorise
// them, and each result equals the element-by-element formula.
#include "nivra-blas/IVectorExtOps.h"

namespace NIVRA::BLAS {

class NonOptimizedVectorExtOps : public IVectorExtOps {
public:
    float torchRemainder(float a, float b) const override;
    // The facade refuses an empty vector before calling, since a mean divides by n.
    float vectorMean(const float* x, std::uint64_t n) const override;
    void vectorExponent(const std::complex<float>* z, std::uint64_t n, std::complex<float>* out) const override;
    void vectorExponent(const float* x, std::uint64_t n, float* out) const override;
    void vectorAngle(const std::complex<float>* z, std::uint64_t n, float* out) const override;
    void vectorPlusalpha(const float* x, std::uint64_t n, float alpha, float* out) const override;
    // x and out may be the same buffer: the facade scales a tensor in place this way.
    void vectorMulScalar(const float* x, std::uint64_t n, float s, float* out) const override;
    void vectorPlusVector(const std::complex<float>* a, std::uint64_t n, const std::complex<float>* b,
                          std::complex<float>* out) const override;
    void vectorMulVector(const std::complex<float>* a, std::uint64_t n, const std::complex<float>* b,
                         std::complex<float>* out) const override;
    void vectorMulVector(const std::complex<float>* a, std::uint64_t n, const float* b,
                         std::complex<float>* out) const override;
    void vectorMulVector(const std::int16_t* a, std::uint64_t n, const float* b, float* out) const override;
    void vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, float c, const float* b,
                                           float* out) const override;
    // The overload is chosen by the type of c: a float applies to the whole vector, a pointer must
    // lead to n coefficients.
    void vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, const float* c, const float* b,
                                           float* out) const override;
    void vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, float c, float* out) const override;
    void vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, const float* c, float* out) const override;
    void affectVectorByRelu(const float* x, std::uint64_t n, float* out) const override;
    // For a = {-2, 3} and b = {1, 1} the result is {1, 4}: the negative element is cut to 0 before
    // the sum.
    void affectVecAByReluAddVecB(const float* a, std::uint64_t n, const float* b, float* out) const override;
    void affectVectorBySigmoid(const float* x, std::uint64_t n, float* out) const override;
    void affectVectorByTanh(const float* x, std::uint64_t n, float* out) const override;
};

}  // namespace NIVRA::BLAS
