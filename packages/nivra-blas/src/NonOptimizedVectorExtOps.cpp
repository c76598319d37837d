/*
 * Runs element-wise float, complex and 16-bit array operations as plain scalar loops, plus a mean
 * and a scalar remainder. The array methods first pass their pointers through requirePointers and
 * then walk n elements, so a null pointer is refused even when n is 0. With valid pointers an n of
 * 0 writes nothing, except in the mean, which throws. Output element i is computed from input
 * element i before it is stored, so the output may be the very array given as an input of the same
 * type, but a partly overlapping array could be read after it was changed. n counts elements, not
 * bytes, and the arrays must hold at least that many.
 */
#include "nivra-blas/NonOptimizedVectorExtOps.h"

#include <cmath>

#include "nivra-common/VmsException.h"

namespace NIVRA::BLAS {

using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

template <typename... Pointers>
void requirePointers(const char* message, const Pointers*... pointers) {
    // The fold joins one null test per argument with ||, so a single null pointer among them is
    // enough to throw.
    if (((pointers == nullptr) || ...))
        throw VmsInvalidParameterException(message);
}

}  // namespace

// Rounds the quotient down instead of towards zero, so a nonzero result takes the sign of b,
// unlike std::fmod. For a = -7, b = 3 the quotient floors to -3 and the result is -7 + 9 = 2; for
// a = 7, b = -3 it is 7 - 9 = -2.
float NonOptimizedVectorExtOps::torchRemainder(float a, float b) const {
    if (b == 0.0f)
        throw VmsInvalidParameterException("NonOptimizedVectorExtOps::torchRemainder: b == 0");
    return a - std::floor(a / b) * b;
}

float NonOptimizedVectorExtOps::vectorMean(const float* x, std::uint64_t n) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMean: nullptr passed as argument", x);
    // An empty input has no mean, and the division below would give 0 / 0.
    if (n == 0)
        throw VmsInvalidParameterException("NonOptimizedVectorExtOps::vectorMean: size 0 passed as argument");
    // Summing in double keeps small terms that a float sum would drop: in float, 16777216 + 1 is
    // still 16777216.
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i)
        sum += x[i];
    // The division itself is done in float, after the sum and n have each been rounded to float.
    return static_cast<float>(sum) / static_cast<float>(n);
}

void NonOptimizedVectorExtOps::vectorExponent(const std::complex<float>* z, std::uint64_t n,
                                              std::complex<float>* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorExponent: (complex) nullptr passed as argument", z, out);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Both parts are copied out before the write, so z and out may be the same array.
        const float re = z[i].real();
        const float im = z[i].imag();
        // Uses e^(re + i*im) = e^re * (cos im + i * sin im): the real part sets the length of the
        // result and the imaginary part its angle in radians. An input of (0, 0) gives (1, 0).
        const float magnitude = std::exp(re);
        out[i] = {magnitude * std::cos(im), magnitude * std::sin(im)};
    }
}

void NonOptimizedVectorExtOps::vectorExponent(const float* x, std::uint64_t n, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorExponent: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = std::exp(x[i]);
}

// atan2 takes the imaginary part first and uses the signs of both parts to pick the quadrant, so
// the angles lie between -pi and pi. For example (0, 1) gives pi/2 and (-1, 0) gives pi, and a
// zero real part needs no special case.
void NonOptimizedVectorExtOps::vectorAngle(const std::complex<float>* z, std::uint64_t n, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorAngle: nullptr passed as argument", z, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = std::atan2(z[i].imag(), z[i].real());
}

void NonOptimizedVectorExtOps::vectorPlusalpha(const float* x, std::uint64_t n, float alpha, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorPlusalpha: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = x[i] + alpha;
}

void NonOptimizedVectorExtOps::vectorMulScalar(const float* x, std::uint64_t n, float s, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulScalar: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = x[i] * s;
}

void NonOptimizedVectorExtOps::vectorPlusVector(const std::complex<float>* a, std::uint64_t n,
                                                const std::complex<float>* b, std::complex<float>* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorPlusVector: nullptr passed as argument", a, b, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = {a[i].real() + b[i].real(), a[i].imag() + b[i].imag()};
}

// The complex products are written out rather than left to std::complex, whose
// operator* adds special handling of infinities and NaN.
void NonOptimizedVectorExtOps::vectorMulVector(const std::complex<float>* a, std::uint64_t n,
                                               const std::complex<float>* b, std::complex<float>* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulVector: nullptr passed as argument", a, b, out);
    for (std::uint64_t i = 0; i < n; ++i) {
        const float ar = a[i].real(), ai = a[i].imag();
        const float br = b[i].real(), bi = b[i].imag();
        // For (1 + 2i) * (3 + 4i) this gives 3 - 8 = -5 and 6 + 4 = 10. The four locals were read
        // beforehand, so out may be the same array as a or b.
        out[i] = {ar * br - ai * bi, ai * br + ar * bi};
    }
}

// A real factor scales both parts alike, which takes two multiplications instead of the four of a
// full complex product.
void NonOptimizedVectorExtOps::vectorMulVector(const std::complex<float>* a, std::uint64_t n, const float* b,
                                               std::complex<float>* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulVector: nullptr passed as argument", a, b, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = {a[i].real() * b[i], a[i].imag() * b[i]};
}

// Each 16-bit value converts to float exactly, and no scaling to the range -1 to 1 is applied:
// 16384 times 0.5 gives 8192.
void NonOptimizedVectorExtOps::vectorMulVector(const std::int16_t* a, std::uint64_t n, const float* b,
                                               float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulVector: nullptr passed as argument", a, b, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(a[i]) * b[i];
}

// Blends two arrays with weights that add up to 1: c goes to a, and 1 - c to b, although b comes
// after c in the argument list. With a = 10, b = 20 and c = 0.25 the result is 15 + 2.5 = 17.5. c
// is not clamped, so a value outside 0 to 1 extrapolates.
void NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, float c,
                                                                 const float* b, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient: nullptr passed as argument", a, b,
                    out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = (1.0f - c) * b[i] + c * a[i];
}

// Same blend with a weight per element, so c must hold n values too.
void NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient(const float* a, std::uint64_t n, const float* c,
                                                                 const float* b, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient: nullptr passed as argument", a, c, b,
                    out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = c[i] * a[i] + (1.0f - c[i]) * b[i];
}

// Multiplies by 1 - c, not by c: x = 8 with c = 0.25 gives 6. This is the share that b gets in
// vectorSymmetricSumWithCoefficient.
void NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, float c,
                                                               float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = (1.0f - c) * x[i];
}

void NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient(const float* x, std::uint64_t n, const float* c,
                                                               float* out) const {
    requirePointers("NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient: nullptr passed as argument", x, c, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = (1.0f - c[i]) * x[i];
}

// The test is x < 0, which is false for NaN, so a NaN input passes through to the output instead
// of turning into 0.
void NonOptimizedVectorExtOps::affectVectorByRelu(const float* x, std::uint64_t n, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::affectVectorByRelu: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = x[i] < 0.0f ? 0.0f : x[i];
}

// Does the clamp and the addition in one pass, with no temporary array. A negative a counts as 0
// and leaves b alone: a = -2, b = 5 gives 5, while a = 3, b = 5 gives 8.
void NonOptimizedVectorExtOps::affectVecAByReluAddVecB(const float* a, std::uint64_t n, const float* b,
                                                       float* out) const {
    requirePointers("NonOptimizedVectorExtOps::affectVecAByReluAddVecB: nullptr passed as argument", a, b, out);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = a[i] < 0.0f ? b[i] : a[i] + b[i];
}

void NonOptimizedVectorExtOps::affectVectorBySigmoid(const float* x, std::uint64_t n, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::affectVectorBySigmoid: nullptr passed as argument", x, out);
    // In double, e^-x overflows only beyond x < -709, where the quotient is 0 (not a
    // division error) and the float result would be 0 anyway.
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x[i]))));
    }
}

void NonOptimizedVectorExtOps::affectVectorByTanh(const float* x, std::uint64_t n, float* out) const {
    requirePointers("NonOptimizedVectorExtOps::affectVectorByTanh: nullptr passed as argument", x, out);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Computes tanh x as (e^(2x) - 1) / (e^(2x) + 1), with one exponential per element. For
        // very negative x the exponential goes to 0 and the quotient to -1, so only the positive
        // side needs a special case.
        const double e = std::exp(2.0 * static_cast<double>(x[i]));
        // From about x = 354.89 on, e^(2x) overflows and (inf - 1) / (inf + 1) would be
        // NaN; the limit of the quotient there is 1.
        out[i] = std::isinf(e) ? 1.0f : static_cast<float>((e - 1.0) / (e + 1.0));
    }
}

}  // namespace NIVRA::BLAS
