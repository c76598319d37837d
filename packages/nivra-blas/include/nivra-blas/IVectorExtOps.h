#pragma once
// The element-wise operations computed in plain code rather than by the math
// kernel: activations, complex arithmetic, symmetric mixing with a coefficient and a
// floor remainder.
//
// Each operation first checks its pointers and throws
// NIVRA::COMMON::VmsInvalidParameterException when one is null; a count of 0 then
// writes nothing. Elements are read and written in index order, so an output may be
// the same buffer as an input of the same element type. Counts are element counts
// (a complex value counts as one).
//
// Threading: implementations are stateless; concurrent calls on buffers that do not
// overlap are safe.
#include <complex>
#include <cstdint>

namespace NIVRA::BLAS {

class IVectorExtOps {
public:
    virtual ~IVectorExtOps() = default;

    // a - floor(a / b) * b: the remainder takes the sign of b. b == 0 throws.
    virtual float torchRemainder(float a, float b) const = 0;
    // Sum accumulated in double, divided in single precision. n == 0 throws.
    virtual float vectorMean(const float* x, std::uint64_t n) const = 0;
    virtual void vectorExponent(const std::complex<float>* z, std::uint64_t n, std::complex<float>* out) const = 0;
    virtual void vectorExponent(const float* x, std::uint64_t n, float* out) const = 0;
    // atan2(im, re) in radians.
    virtual void vectorAngle(const std::complex<float>* z, std::uint64_t n, float* out) const = 0;
    virtual void vectorPlusalpha(const float* x, std::uint64_t n, float alpha, float* out) const = 0;
    virtual void vectorMulScalar(const float* x, std::uint64_t n, float s, float* out) const = 0;
    virtual void vectorPlusVector(const std::complex<float>* a, std::uint64_t n, const std::complex<float>* b,
                                  std::complex<float>* out) const = 0;
    virtual void vectorMulVector(const std::complex<float>* a, std::uint64_t n, const std::complex<float>* b,
                                 std::complex<float>* out) const = 0;
    virtual void vectorMulVector(const std::complex<float>* a, std::uint64_t n, const float* b,
                                 std::complex<float>* out) const = 0;
    virtual void vectorMulVector(const std::int16_t* a, std::uint64_t n, const float* b, float* out) const = 0;
    // out[i] = (1 - c) * b[i] + c * a[i].
    virtual void vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, float c, const float* b,
                                                   float* out) const = 0;
    // out[i] = c[i] * a[i] + (1 - c[i]) * b[i].
    virtual void vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, const float* c, const float* b,
                                                   float* out) const = 0;
    // out[i] = (1 - c) * x[i].
    virtual void vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, float c, float* out) const = 0;
    // out[i] = (1 - c[i]) * x[i].
    virtual void vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, const float* c, float* out) const = 0;
    // out[i] = 0 where x[i] < 0, else x[i] (NaN and -0 pass through).
    virtual void affectVectorByRelu(const float* x, std::uint64_t n, float* out) const = 0;
    // out[i] = b[i] where a[i] < 0, else a[i] + b[i].
    virtual void affectVecAByReluAddVecB(const float* a, std::uint64_t n, const float* b, float* out) const = 0;
    // 1 / (1 + e^-x) in double precision.
    virtual void affectVectorBySigmoid(const float* x, std::uint64_t n, float* out) const = 0;
    // (e - 1) / (e + 1) with e = e^(2x) in double precision; 1 where e overflows.
    virtual void affectVectorByTanh(const float* x, std::uint64_t n, float* out) const = 0;
};

}  // namespace NIVRA::BLAS
