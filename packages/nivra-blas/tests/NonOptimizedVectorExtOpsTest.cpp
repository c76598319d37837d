/*
 * Checks the scalar, vector, complex and 16-bit operations of one shared const object against
 * values worked out by hand or in double. A vector test passes raw pointers with an element count
 * and compares an output vector it has sized beforehand. Results exact in binary are compared with
 * EXPECT_EQ, while angles, complex exponentials and the tanh sweep get a tolerance. Refusals run
 * inside a try block, where ADD_FAILURE records a call that returned and the handler compares the
 * complete message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "nivra-blas/NonOptimizedVectorExtOps.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::BLAS::NonOptimizedVectorExtOps;
using NIVRA::COMMON::VmsInvalidParameterException;
using cf = std::complex<float>;

const NonOptimizedVectorExtOps ops;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NonOptimizedVectorExtOpsTest, TorchRemainderTakesSignOfDivisor) {
    struct Case {
        float a, b, expected;
    };
    // The result is zero or takes the sign of b, unlike std::fmod, which follows a. For -5.5 and 2
    // the quotient -2.75 is floored to -3, giving -5.5 + 6 = 0.5; for 7 and -3 it is also floored
    // to -3, giving 7 - 9 = -2.
    const Case cases[] = {
        {5.5f, 2.0f, 1.5f},   {-5.5f, 2.0f, 0.5f}, {-7.0f, 3.0f, 2.0f},
        {7.0f, -3.0f, -2.0f}, {6.0f, 3.0f, 0.0f},  {-0.5f, 4.0f, 3.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " rem " + std::to_string(c.b));
        EXPECT_FLOAT_EQ(ops.torchRemainder(c.a, c.b), c.expected);
    }
    // A NaN divisor is carried into the result and not refused; zero is the refused divisor.
    EXPECT_TRUE(std::isnan(ops.torchRemainder(1.0f, kNaN)));
    try {
        ops.torchRemainder(3.0f, 0.0f);
        ADD_FAILURE() << "b == 0 accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "NonOptimizedVectorExtOps::torchRemainder: b == 0");
    }
}

TEST(NonOptimizedVectorExtOpsTest, MeanAccumulatesInDouble) {
    const std::vector<float> x{1, 2, 3, 4};
    EXPECT_EQ(ops.vectorMean(x.data(), x.size()), 2.5f);
    // A float running sum would lose the small values next to the large one.
    std::vector<float> y(1001, 1.0f);
    // Floats near 1e8 are 8 apart, so adding 1.0 in float would round back to 1e8 every time. The
    // true sum 100001000 is a multiple of 8 and exact in float, which leaves the division as the
    // one rounding step.
    y[0] = 1.0e8f;
    EXPECT_EQ(ops.vectorMean(y.data(), y.size()), static_cast<float>(1.0e8 + 1000.0) / 1001.0f);
    try {
        // The pointer is valid, so the count alone causes the refusal. The zero-count calls in
        // InPlaceAndZeroCount return quietly instead.
        ops.vectorMean(x.data(), 0);
        ADD_FAILURE();
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "NonOptimizedVectorExtOps::vectorMean: size 0 passed as argument");
    }
}

TEST(NonOptimizedVectorExtOpsTest, ComplexOperations) {
    // The first two values have the angles pi/2 and pi. The third serves the exponent: exp(1 +
    // i*pi/2) = e * (cos(pi/2) + i*sin(pi/2)), which is about (0, e).
    const std::vector<cf> z{{0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, static_cast<float>(std::numbers::pi / 2)}};
    std::vector<float> angle(z.size());
    ops.vectorAngle(z.data(), z.size(), angle.data());
    EXPECT_FLOAT_EQ(angle[0], static_cast<float>(std::numbers::pi / 2));
    EXPECT_FLOAT_EQ(angle[1], static_cast<float>(std::numbers::pi));

    std::vector<cf> e(z.size());
    ops.vectorExponent(z.data(), z.size(), e.data());
    EXPECT_NEAR(e[1].real(), std::exp(-1.0f), 1e-7f);
    EXPECT_NEAR(e[1].imag(), 0.0f, 1e-7f);
    // The float nearest to pi/2 is slightly off, so its cosine is about -4e-8 and the real part
    // about -1.2e-7; the tolerance has to cover that.
    EXPECT_NEAR(e[2].real(), 0.0f, 1e-6f);
    EXPECT_NEAR(e[2].imag(), std::exp(1.0f), 1e-6f);

    const std::vector<cf> a{{1, 2}, {3, -4}};
    const std::vector<cf> b{{5, 6}, {-1, 0.5f}};
    std::vector<cf> out(2);
    // This is the full complex product, not one per component: (1+2i)(5+6i) = -7+16i and
    // (3-4i)(-1+0.5i) = -1+5.5i.
    ops.vectorMulVector(a.data(), 2, b.data(), out.data());
    EXPECT_EQ(out[0], cf(1 * 5 - 2 * 6, 2 * 5 + 1 * 6));
    EXPECT_EQ(out[1], cf(3 * -1 - (-4) * 0.5f, -4 * -1 + 3 * 0.5f));
    ops.vectorPlusVector(a.data(), 2, b.data(), out.data());
    EXPECT_EQ(out[1], cf(2, -3.5f));
    const std::vector<float> real{2.0f, -0.5f};
    ops.vectorMulVector(a.data(), 2, real.data(), out.data());
    EXPECT_EQ(out[0], cf(2, 4));
    EXPECT_EQ(out[1], cf(-1.5f, 2));

    // The lowest 16-bit value times 2 is -65536, so the result must not be clamped to 16 bits, and
    // samples are not normalised to [-1, 1].
    const std::vector<std::int16_t> pcm{-32768, 100};
    std::vector<float> scaled(2);
    ops.vectorMulVector(pcm.data(), 2, real.data(), scaled.data());
    EXPECT_EQ(scaled, (std::vector<float>{-65536.0f, -50.0f}));
}

TEST(NonOptimizedVectorExtOpsTest, CoefficientsAndScalars) {
    const std::vector<float> a{1, 2, 3};
    const std::vector<float> b{10, 20, 30};
    std::vector<float> out(3);
    // Computes c * a + (1 - c) * b, so coefficient 1 returns a and coefficient 0 returns b.
    ops.vectorSymmetricSumWithCoefficient(a.data(), 3, 1.0f, b.data(), out.data());
    EXPECT_EQ(out, a);
    ops.vectorSymmetricSumWithCoefficient(a.data(), 3, 0.0f, b.data(), out.data());
    EXPECT_EQ(out, b);
    const std::vector<float> c{1.0f, 0.0f, 0.25f};
    ops.vectorSymmetricSumWithCoefficient(a.data(), 3, c.data(), b.data(), out.data());
    EXPECT_EQ(out, (std::vector<float>{1, 20, 0.25f * 3 + 0.75f * 30}));

    // Multiplies by the complement of the coefficient: 0.75 leaves 0.25, so 10 becomes 2.5. This
    // is the b term of the symmetric sum alone.
    ops.vectorMulBySymmetricCoefficient(b.data(), 3, 0.75f, out.data());
    EXPECT_EQ(out, (std::vector<float>{2.5f, 5, 7.5f}));
    ops.vectorMulBySymmetricCoefficient(b.data(), 3, c.data(), out.data());
    EXPECT_EQ(out, (std::vector<float>{0, 20, 22.5f}));
    ops.vectorPlusalpha(a.data(), 3, -1.0f, out.data());
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2}));
    ops.vectorMulScalar(a.data(), 3, -2.0f, out.data());
    EXPECT_EQ(out, (std::vector<float>{-2, -4, -6}));
    ops.vectorExponent(a.data(), 1, out.data());
    EXPECT_EQ(out[0], std::exp(1.0f));
}

TEST(NonOptimizedVectorExtOpsTest, Activations) {
    // Negative zero and NaN both fail an x < 0 test, so a ReLU built on that comparison passes
    // them through; a max(0, x) form could lose either.
    const std::vector<float> x{-1.0f, 2.0f, -0.0f, kNaN};
    std::vector<float> relu(4);
    ops.affectVectorByRelu(x.data(), 4, relu.data());
    EXPECT_EQ(relu[0], 0.0f);
    EXPECT_EQ(relu[1], 2.0f);
    EXPECT_TRUE(std::signbit(relu[2])) << "-0 is not below 0 and passes through";
    EXPECT_TRUE(std::isnan(relu[3]));

    const std::vector<float> a{-1, 2};
    const std::vector<float> b{10, 10};
    std::vector<float> sum(2);
    ops.affectVecAByReluAddVecB(a.data(), 2, b.data(), sum.data());
    EXPECT_EQ(sum, (std::vector<float>{10, 12}));

    // At -100 the result is about 3.7e-44, a subnormal float. Computing 1 / (1 + exp(100)) in
    // float would overflow exp and return 0, failing the check for a positive value. At -1000 the
    // result is too small for a float and becomes 0.
    const std::vector<float> s{0.0f, -100.0f, 100.0f, -1000.0f, 1.0f};
    std::vector<float> sig(s.size());
    ops.affectVectorBySigmoid(s.data(), s.size(), sig.data());
    EXPECT_EQ(sig[0], 0.5f);
    EXPECT_GT(sig[1], 0.0f);
    EXPECT_LT(sig[1], 1e-40f);
    EXPECT_EQ(sig[2], 1.0f);
    EXPECT_EQ(sig[3], 0.0f);
    EXPECT_EQ(sig[4], static_cast<float>(1.0 / (1.0 + std::exp(-1.0))));
}

TEST(NonOptimizedVectorExtOpsTest, TanhStaysFiniteForLargeInputs) {
    // With tanh written as (exp(2x) - 1) / (exp(2x) + 1), a double exp overflows just above
    // 709.7827. Doubling 354.0 gives 708, still finite; doubling 354.891357421875 gives
    // 709.78271484375, just past the limit, where infinity / infinity would be NaN.
    const std::vector<float> x{0.0f,   0.5f,  -3.0f, 20.0f,   354.0f, 354.891357421875f,
                               400.0f, 1e30f, kInf,  -400.0f, -kInf};
    std::vector<float> y(x.size());
    ops.affectVectorByTanh(x.data(), x.size(), y.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(x[i]);
        EXPECT_FALSE(std::isnan(y[i]));
        EXPECT_NEAR(y[i], std::tanh(x[i]), 1e-7f);
    }
    // For x = 0.5 the exponent 2x is 1, so the reference needs just e and is rounded to float
    // once.
    const double e = std::exp(1.0);
    EXPECT_EQ(y[1], static_cast<float>((e - 1.0) / (e + 1.0)));
    EXPECT_EQ(y[5], 1.0f);
    EXPECT_EQ(y[10], -1.0f);
}

TEST(NonOptimizedVectorExtOpsTest, InPlaceAndZeroCount) {
    std::vector<float> v{-1, 2, 3};
    ops.affectVectorByRelu(v.data(), v.size(), v.data());
    EXPECT_EQ(v, (std::vector<float>{0, 2, 3}));
    std::vector<cf> z{{1, 2}};
    // Both operands and the output share one buffer. (1+2i)^2 = -3+4i needs both old parts:
    // storing the real part -3 before computing the imaginary part would give -12 instead of 4.
    ops.vectorMulVector(z.data(), 1, z.data(), z.data());
    EXPECT_EQ(z[0], cf(-3, 4));

    // The value 7 marks untouched output: with count 0 nothing may be written although the
    // pointers are valid.
    std::vector<float> out(2, 7.0f);
    const std::vector<float> in{1, 2};
    ops.affectVectorByTanh(in.data(), 0, out.data());
    ops.affectVectorBySigmoid(in.data(), 0, out.data());
    ops.vectorSymmetricSumWithCoefficient(in.data(), 0, 0.5f, in.data(), out.data());
    ops.vectorMulScalar(in.data(), 0, 3.0f, out.data());
    EXPECT_EQ(out, (std::vector<float>{7, 7}));
}

TEST(NonOptimizedVectorExtOpsTest, NullPointersAreRefused) {
    float f = 1.0f;
    cf z{1, 1};
    std::int16_t s = 1;
    const std::string prefix = "NonOptimizedVectorExtOps::";
    struct Case {
        std::string message;
        std::function<void()> call;
    };
    // Each call has count 1, so no zero-count shortcut can hide the null check, and a single null
    // argument. The casts name the float-pointer overload, since these routines also take a
    // complex vector or a scalar in that place. The lambdas refer to f, z and s, which outlive the
    // loop below.
    const std::vector<Case> cases{
        {"vectorMean: nullptr passed as argument", [&] { ops.vectorMean(nullptr, 1); }},
        {"vectorExponent: (complex) nullptr passed as argument", [&] { ops.vectorExponent(&z, 1, nullptr); }},
        {"vectorExponent: nullptr passed as argument", [&] { ops.vectorExponent(nullptr, 1, &f); }},
        {"vectorAngle: nullptr passed as argument", [&] { ops.vectorAngle(&z, 1, nullptr); }},
        {"vectorPlusalpha: nullptr passed as argument", [&] { ops.vectorPlusalpha(nullptr, 1, 1.0f, &f); }},
        {"vectorMulScalar: nullptr passed as argument", [&] { ops.vectorMulScalar(&f, 1, 1.0f, nullptr); }},
        {"vectorPlusVector: nullptr passed as argument", [&] { ops.vectorPlusVector(&z, 1, nullptr, &z); }},
        {"vectorMulVector: nullptr passed as argument", [&] { ops.vectorMulVector(&z, 1, &z, nullptr); }},
        {"vectorMulVector: nullptr passed as argument",
         [&] { ops.vectorMulVector(&z, 1, static_cast<const float*>(nullptr), &z); }},
        {"vectorMulVector: nullptr passed as argument", [&] { ops.vectorMulVector(&s, 1, &f, nullptr); }},
        {"vectorSymmetricSumWithCoefficient: nullptr passed as argument",
         [&] { ops.vectorSymmetricSumWithCoefficient(&f, 1, 0.5f, nullptr, &f); }},
        {"vectorSymmetricSumWithCoefficient: nullptr passed as argument",
         [&] { ops.vectorSymmetricSumWithCoefficient(&f, 1, static_cast<const float*>(nullptr), &f, &f); }},
        {"vectorMulBySymmetricCoefficient: nullptr passed as argument",
         [&] { ops.vectorMulBySymmetricCoefficient(nullptr, 1, 0.5f, &f); }},
        {"vectorMulBySymmetricCoefficient: nullptr passed as argument",
         [&] { ops.vectorMulBySymmetricCoefficient(&f, 1, static_cast<const float*>(nullptr), &f); }},
        {"affectVectorByRelu: nullptr passed as argument", [&] { ops.affectVectorByRelu(&f, 1, nullptr); }},
        {"affectVecAByReluAddVecB: nullptr passed as argument",
         [&] { ops.affectVecAByReluAddVecB(&f, 1, nullptr, &f); }},
        {"affectVectorBySigmoid: nullptr passed as argument", [&] { ops.affectVectorBySigmoid(nullptr, 1, &f); }},
        {"affectVectorByTanh: nullptr passed as argument", [&] { ops.affectVectorByTanh(&f, 1, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "null pointer accepted";
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.message);
        }
    }
}

}  // namespace
