/*
 * Checks the DFTI single- and double-precision transforms against a slow direct DFT, and checks
 * the status codes of the descriptor calls. A parameterised test takes one Case at a time, fills
 * an input buffer through its offset, stride and distance, runs the descriptor from creation to
 * release, and compares each output element with the reference. A second group runs transforms of
 * one to three axes forward and then backward to the starting signal. The remaining tests cover
 * refused arguments and the rule that a descriptor must be committed after its settings change and
 * before it computes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mkl_dfti.h"

namespace {

using Cd = std::complex<double>;

// Direct DFT in double precision: sign -1 forward, +1 backward, unscaled.
std::vector<Cd> directDft(const std::vector<Cd>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<Cd> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        Cd sum = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n keeps the angle within one turn, so cos and sin lose no
            // accuracy to large arguments. With n = 512 and k = t = 511 the product 261121 reduces
            // to 1.
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / n;
            sum += x[t] * Cd(std::cos(angle), std::sin(angle));
        }
        y[k] = sum;
    }
    return y;
}

enum class Kind { RealForward, RealBackward, ComplexForward, ComplexBackward };

// One descriptor configuration as the packages set it up. Strides and distances are in
// elements of each side's data: reals on the time side of a real transform, complex
// values on its spectrum side and on both sides of a complex transform.
struct Case {
    // Used as the trace text and, with other characters turned into underscores, as the test name,
    // so it must stay unique within the suite.
    std::string name;
    Kind kind = Kind::RealForward;
    MKL_LONG length = 1;
    MKL_LONG transforms = 1;
    // Distance from the start of one transform to the start of the next. It is passed to the
    // descriptor only when transforms is not 1, so 0 does no harm for a single transform.
    MKL_LONG inputDistance = 0;
    MKL_LONG outputDistance = 0;
    // Entry 0 is the offset of the first element and entry 1 the step between neighbouring
    // elements.
    MKL_LONG inputStrides[2] = {0, 1};
    MKL_LONG outputStrides[2] = {0, 1};
    // When empty, no scale is set on the descriptor and the test expects a factor of 1.
    std::optional<double> forwardScale;
    std::optional<double> backwardScale;
    bool inPlace = false;
    // When false, the conjugate-even storage is left at its default, and the test still expects
    // real and imaginary parts as neighbouring pairs.
    bool setStorage = false;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

bool isReal(Kind k) {
    return k == Kind::RealForward || k == Kind::RealBackward;
}
bool isForward(Kind k) {
    return k == Kind::RealForward || k == Kind::ComplexForward;
}

// Number of complex values on the spectrum side of a transform.
MKL_LONG spectrumLength(const Case& c) {
    // The upper bins of a real signal's spectrum are conjugates of the lower ones, so n / 2 + 1
    // bins are enough: 257 for 512, 256 for 511 and 1 for 1.
    return isReal(c.kind) ? c.length / 2 + 1 : c.length;
}

// Elements per transform, not floats: a forward transform reads the signal and a backward one
// reads the spectrum, which is shorter only in the real case.
MKL_LONG inputCount(const Case& c) {
    return isForward(c.kind) ? c.length : spectrumLength(c);
}
MKL_LONG outputCount(const Case& c) {
    // Only the real backward transform yields a plain signal. For the complex backward transform
    // spectrumLength is the full length, so it can share the first branch.
    return isForward(c.kind) || !isReal(c.kind) ? spectrumLength(c) : c.length;
}
// Floats per element on each side.
int inputWidth(const Case& c) {
    return c.kind == Kind::RealForward ? 1 : 2;
}
int outputWidth(const Case& c) {
    return c.kind == Kind::RealBackward ? 1 : 2;
}

// Position, in elements, of element i of transform b. Callers multiply it by the width of that
// side to index the float buffers.
MKL_LONG at(const MKL_LONG strides[2], MKL_LONG distance, MKL_LONG b, MKL_LONG i) {
    return strides[0] + b * distance + i * strides[1];
}

// Number of elements a buffer needs to hold the last element of the last transform. It relies on
// strides and distances that are not negative. For the input of strided() this is 3 + 1 * 20 + 8 *
// 2 + 1 = 40.
MKL_LONG extent(const MKL_LONG strides[2], MKL_LONG distance, MKL_LONG transforms, MKL_LONG count) {
    return at(strides, distance, transforms - 1, count - 1) + 1;
}

// Carries no fixture state; each Case becomes a test of its own.
class DftiConfigurationTest : public ::testing::TestWithParam<Case> {};

TEST_P(DftiConfigurationTest, MatchesDirectDft) {
    const Case& c = GetParam();
    const MKL_LONG n = c.length;
    // Lies beyond any correct result here: 512 complex inputs of magnitude at most about 1.42 sum
    // to less than 730. An element that the transform fails to write therefore cannot pass the
    // comparison.
    const float sentinel = 1234.5f;

    // The seed depends only on the case, so a failure repeats with the same data, and cases with
    // equal length and batch see the same numbers.
    std::mt19937 rng(static_cast<unsigned>(n * 131 + c.transforms));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);

    const MKL_LONG inFloats = extent(c.inputStrides, c.inputDistance, c.transforms, inputCount(c)) * inputWidth(c);
    const MKL_LONG outFloats = extent(c.outputStrides, c.outputDistance, c.transforms, outputCount(c)) * outputWidth(c);
    std::vector<float> input(static_cast<std::size_t>(inFloats), sentinel);
    // An in-place case has no second buffer; its results are read from input.
    std::vector<float> output(static_cast<std::size_t>(c.inPlace ? 0 : outFloats), sentinel);

    // Each transform's logical input, and the buffer filled through the layout.
    std::vector<std::vector<Cd>> logical(static_cast<std::size_t>(c.transforms));
    for (MKL_LONG b = 0; b < c.transforms; ++b) {
        auto& x = logical[b];
        x.assign(static_cast<std::size_t>(inputCount(c)), 0.0);
        for (MKL_LONG i = 0; i < inputCount(c); ++i) {
            const MKL_LONG pos = at(c.inputStrides, c.inputDistance, b, i) * inputWidth(c);
            float re = uniform(rng);
            float im = inputWidth(c) == 2 ? uniform(rng) : 0.0f;
            // A conjugate-even spectrum has real values at bin 0 and, for even lengths, at n/2.
            if (c.kind == Kind::RealBackward && (i == 0 || 2 * i == n)) {
                im = 0.0f;
            }
            // The buffer and the reference get the same float values, so rounding of the input
            // does not count as an error of the transform.
            input[pos] = re;
            if (inputWidth(c) == 2) {
                input[pos + 1] = im;
            }
            x[i] = Cd(re, im);
        }
    }

    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    // Fatal assertions are used where later steps need the result, here a usable handle; the
    // settings below use EXPECT so that every refused one is reported.
    ASSERT_EQ(DftiCreateDescriptor(&h, DFTI_SINGLE, isReal(c.kind) ? DFTI_REAL : DFTI_COMPLEX, 1, n), DFTI_NO_ERROR);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DftiSetValue(h, DFTI_PLACEMENT, c.inPlace ? DFTI_INPLACE : DFTI_NOT_INPLACE), DFTI_NO_ERROR);
    if (c.setStorage) {
        EXPECT_EQ(DftiSetValue(h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX), DFTI_NO_ERROR);
    }
    if (c.transforms != 1) {
        EXPECT_EQ(DftiSetValue(h, DFTI_NUMBER_OF_TRANSFORMS, c.transforms), DFTI_NO_ERROR);
        EXPECT_EQ(DftiSetValue(h, DFTI_INPUT_DISTANCE, c.inputDistance), DFTI_NO_ERROR);
        EXPECT_EQ(DftiSetValue(h, DFTI_OUTPUT_DISTANCE, c.outputDistance), DFTI_NO_ERROR);
    }
    EXPECT_EQ(DftiSetValue(h, DFTI_INPUT_STRIDES, c.inputStrides), DFTI_NO_ERROR);
    EXPECT_EQ(DftiSetValue(h, DFTI_OUTPUT_STRIDES, c.outputStrides), DFTI_NO_ERROR);
    if (c.forwardScale) {
        EXPECT_EQ(DftiSetValue(h, DFTI_FORWARD_SCALE, *c.forwardScale), DFTI_NO_ERROR);
    }
    if (c.backwardScale) {
        EXPECT_EQ(DftiSetValue(h, DFTI_BACKWARD_SCALE, *c.backwardScale), DFTI_NO_ERROR);
    }
    // Has to follow all the settings: computing with changes that are not committed returns
    // DFTI_BAD_DESCRIPTOR, as ComputingNeedsACommitAfterEveryChange shows.
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);

    MKL_LONG status;
    if (c.inPlace) {
        // The form with one buffer pointer is the in-place one and overwrites input. The reference
        // is unaffected, because it reads the copy in logical.
        status = isForward(c.kind) ? DftiComputeForward(h, input.data()) : DftiComputeBackward(h, input.data());
    } else {
        status = isForward(c.kind) ? DftiComputeForward(h, input.data(), output.data())
                                   : DftiComputeBackward(h, input.data(), output.data());
    }
    ASSERT_EQ(status, DFTI_NO_ERROR);
    ASSERT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR);
    EXPECT_EQ(h, nullptr);

    const std::vector<float>& result = c.inPlace ? input : output;
    const double scale = isForward(c.kind) ? c.forwardScale.value_or(1.0) : c.backwardScale.value_or(1.0);
    // Marks single floats, not elements, so a complex output marks two entries.
    std::vector<bool> written(result.size(), false);
    for (MKL_LONG b = 0; b < c.transforms; ++b) {
        // The full-length sequence the direct DFT runs on.
        std::vector<Cd> full(static_cast<std::size_t>(n));
        if (c.kind == Kind::RealBackward) {
            for (MKL_LONG k = 0; k < n; ++k) {
                // Rebuilds the bins that are not stored from X[k] = conj(X[n - k]). For n = 7 the
                // stored bins are 0 to 3, and bin 4 comes from bin 3, bin 6 from bin 1.
                full[k] = k <= n / 2 ? logical[b][k] : std::conj(logical[b][n - k]);
            }
        } else {
            full = logical[b];
        }
        double bound = 0.0;
        for (const Cd& v : full) {
            bound += std::abs(v);
        }
        // No output can be larger than the sum of the input magnitudes times the scale, so the
        // tolerance follows that bound. The floor of 1 keeps it from shrinking to nothing for
        // small or strongly scaled transforms. A bound of 256 with scale 1 allows an error of
        // 0.00256.
        const double tolerance = 1e-5 * std::max(1.0, bound * std::abs(scale));
        const std::vector<Cd> expected = directDft(full, isForward(c.kind) ? -1 : 1);

        // For a real forward transform the reference has n bins, but only the first n / 2 + 1 are
        // compared.
        for (MKL_LONG i = 0; i < outputCount(c); ++i) {
            const MKL_LONG pos = at(c.outputStrides, c.outputDistance, b, i) * outputWidth(c);
            SCOPED_TRACE(c.name + ": transform " + std::to_string(b) + ", element " + std::to_string(i));
            EXPECT_NEAR(result[pos], expected[i].real() * scale, tolerance);
            written[pos] = true;
            if (outputWidth(c) == 2) {
                EXPECT_NEAR(result[pos + 1], expected[i].imag() * scale, tolerance);
                written[pos + 1] = true;
            }
        }
    }
    // Gaps between elements and between transforms must still hold the sentinel. An in-place
    // buffer was filled with input, so this check would not apply to it.
    if (!c.inPlace) {
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (!written[i]) {
                // Exact comparison is right here, since an untouched float keeps its bits. The
                // fatal form stops at the first stray write instead of reporting each one.
                ASSERT_EQ(result[i], sentinel) << c.name << ": wrote outside the layout at " << i;
            }
        }
    }
}

Case makeCase(std::string name, Kind kind, MKL_LONG length) {
    Case c;
    c.name = std::move(name);
    c.kind = kind;
    c.length = length;
    return c;
}

// The signals lie back to back, while bins is the output distance in complex values and may exceed
// the number of bins produced. With n = 512 and bins = 512, each transform writes 257 values and
// the 255 up to the next transform must stay untouched.
Case batched(std::string name, MKL_LONG n, MKL_LONG batch, MKL_LONG bins, std::optional<double> forwardScale) {
    Case c = makeCase(std::move(name), Kind::RealForward, n);
    c.transforms = batch;
    c.inputDistance = n;
    c.outputDistance = bins;
    c.forwardScale = forwardScale;
    c.setStorage = true;
    return c;
}

Case single(std::string name, Kind kind, MKL_LONG n, std::optional<double> backwardScale = {}) {
    Case c = makeCase(std::move(name), kind, n);
    c.backwardScale = backwardScale;
    return c;
}

// Gives both sides an offset, a stride and a gap between transforms. The signals occupy positions
// 3, 5, ... 19 and 23, 25, ... 39; the five bins of each go to 1, 3, ... 9 and 12, 14, ... 20.
Case strided() {
    Case c = makeCase("real forward, offsets and strides", Kind::RealForward, 9);
    c.transforms = 2;
    c.inputStrides[0] = 3;
    c.inputStrides[1] = 2;
    c.inputDistance = 20;
    c.outputStrides[0] = 1;
    c.outputStrides[1] = 2;
    c.outputDistance = 11;
    return c;
}

// Restricted to complex kinds, where input and output have the same count and width, so the
// results fit exactly over the input.
Case inPlaceComplex(Kind kind, MKL_LONG n) {
    Case c = single(kind == Kind::ComplexForward ? "complex forward in place" : "complex backward in place", kind, n);
    c.inPlace = true;
    return c;
}

// The fixed-size frame transform (forward unscaled, backward scaled by 1/n), the batched
// frame transform of the short-time spectrum (one- and two-sided, with and without
// normalisation), odd lengths through the complex fallback, and the complex domain.
INSTANTIATE_TEST_SUITE_P(Configurations, DftiConfigurationTest,
                         ::testing::Values(single("frame forward 512", Kind::RealForward, 512),
                                           single("frame backward 512", Kind::RealBackward, 512, 1.0 / 512),
                                           single("frame forward 400", Kind::RealForward, 400),
                                           single("frame backward 400", Kind::RealBackward, 400, 1.0 / 400),
                                           single("frame forward 2", Kind::RealForward, 2),
                                           single("frame forward 1", Kind::RealForward, 1),
                                           single("frame backward 1", Kind::RealBackward, 1),
                                           single("odd forward 511", Kind::RealForward, 511),
                                           single("odd forward 513", Kind::RealForward, 513),
                                           single("odd backward 511", Kind::RealBackward, 511, 1.0 / 511),
                                           single("odd backward 7", Kind::RealBackward, 7, 1.0 / 7),
                                           batched("frames one-sided", 512, 5, 257, std::nullopt),
                                           batched("frames one-sided normalised", 512, 5, 257, 1.0 / std::sqrt(512.0)),
                                           batched("frames two-sided", 512, 3, 512, std::nullopt),
                                           batched("frames odd length", 15, 4, 8, 0.5), strided(),
                                           single("complex forward 8", Kind::ComplexForward, 8),
                                           single("complex backward 5", Kind::ComplexBackward, 5, 0.2),
                                           single("complex forward 512", Kind::ComplexForward, 512),
                                           inPlaceComplex(Kind::ComplexForward, 12),
                                           inPlaceComplex(Kind::ComplexBackward, 9)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "frames one-sided" becomes "frames_one_sided". The cast
                             // matters because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(DftiStatusTest, CreationRefusesWhatIsNotImplementedOrInvalid) {
    struct Row {
        const char* name;
        DFTI_CONFIG_VALUE precision;
        DFTI_CONFIG_VALUE domain;
        MKL_LONG length;
        MKL_LONG expected;
    };
    const Row rows[] = {
        {"precision is not a precision", DFTI_REAL, DFTI_REAL, 16, DFTI_INVALID_CONFIGURATION},
        {"zero length", DFTI_SINGLE, DFTI_REAL, 0, DFTI_INVALID_CONFIGURATION},
        {"negative length", DFTI_SINGLE, DFTI_COMPLEX, -4, DFTI_INVALID_CONFIGURATION},
        {"length beyond 32 bits", DFTI_SINGLE, DFTI_REAL, static_cast<MKL_LONG>(1) << 33, DFTI_1D_LENGTH_EXCEEDS_INT32},
        {"domain is not a domain", DFTI_SINGLE, DFTI_INPLACE, 16, DFTI_INVALID_CONFIGURATION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as a non-null value, so the check for null below proves that a failed creation
        // clears the handle and does not merely leave it alone.
        DFTI_DESCRIPTOR_HANDLE h = reinterpret_cast<DFTI_DESCRIPTOR_HANDLE>(&h);
        EXPECT_EQ(DftiCreateDescriptor(&h, row.precision, row.domain, 1, row.length), row.expected);
        EXPECT_EQ(h, nullptr);
    }
    // Several axes: each must fit 32 bits, and so must their product; at most seven.
    struct AxesRow {
        const char* name;
        // Kept apart from lengths so that a row can state a dimension with no lengths; an empty
        // list is passed as a null pointer.
        MKL_LONG dimension;
        std::vector<MKL_LONG> lengths;
        MKL_LONG expected;
    };
    // The product row uses axes that fit on their own: 65536 * 65536 is 4294967296, one more than
    // 32 bits can hold even unsigned.
    const AxesRow axesRows[] = {
        {"zero axis", 2, {4, 0}, DFTI_INVALID_CONFIGURATION},
        {"axis beyond 32 bits", 2, {2, static_cast<MKL_LONG>(1) << 33}, DFTI_1D_LENGTH_EXCEEDS_INT32},
        {"product beyond 32 bits", 2, {1 << 16, 1 << 16}, DFTI_INVALID_CONFIGURATION},
        {"eight axes", 8, std::vector<MKL_LONG>(8, 2), DFTI_INVALID_CONFIGURATION},
        {"no lengths", 3, {}, DFTI_INVALID_CONFIGURATION},
    };
    for (const AxesRow& row : axesRows) {
        SCOPED_TRACE(row.name);
        DFTI_DESCRIPTOR_HANDLE h = nullptr;
        EXPECT_EQ(DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_COMPLEX, row.dimension,
                                       row.lengths.empty() ? nullptr : row.lengths.data()),
                  row.expected);
        EXPECT_EQ(h, nullptr);
    }
}

// The direct transform of a row-major buffer of several axes: the one-dimensional
// direct transform along every axis in turn.
std::vector<Cd> directDftAxes(std::vector<Cd> x, const std::vector<MKL_LONG>& lengths, int sign) {
    std::size_t stride = x.size();
    for (MKL_LONG length : lengths) {
        const auto n = static_cast<std::size_t>(length);
        // The step between neighbours along the current axis, in row-major order. For lengths {2,
        // 3, 8} it goes from 48 to 24, 8 and 1.
        stride /= n;
        for (std::size_t start = 0; start < x.size(); ++start) {
            // Only positions with index 0 on this axis start a line, so each line is transformed
            // once. For lengths {4, 6} the first axis starts at 0 to 5 and the second at 0, 6, 12
            // and 18.
            if ((start / stride) % n != 0) {
                continue;
            }
            std::vector<Cd> line(n);
            for (std::size_t i = 0; i < n; ++i) {
                line[i] = x[start + i * stride];
            }
            line = directDft(line, sign);
            for (std::size_t i = 0; i < n; ++i) {
                x[start + i * stride] = line[i];
            }
        }
    }
    return x;
}

struct AxesCase {
    const char* name;
    std::vector<MKL_LONG> lengths;
    bool real;
};

// Forward against the direct transform, then backward scaled by 1/N back to the signal,
// with the default row-major layout (a backward real transform sets its strides).
template <typename T>
void checkAxes(const AxesCase& c, DFTI_CONFIG_VALUE precision, double tolerance) {
    using Complex = std::complex<T>;
    std::size_t total = 1;
    for (MKL_LONG n : c.lengths) {
        total *= static_cast<std::size_t>(n);
    }
    std::vector<MKL_LONG> spectrumLengths = c.lengths;
    if (c.real) {
        // Only the last axis is halved; the others keep all their bins. A real 4x6 signal has 4 *
        // 4 = 16 stored bins.
        spectrumLengths.back() = c.lengths.back() / 2 + 1;
    }
    std::size_t bins = 1;
    for (MKL_LONG n : spectrumLengths) {
        bins *= static_cast<std::size_t>(n);
    }
    std::mt19937 rng(static_cast<unsigned>(total));
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Cd> signal(total);
    for (Cd& x : signal) {
        x = c.real ? Cd(value(rng), 0.0) : Cd(value(rng), value(rng));
    }
    const std::vector<Cd> expected = directDftAxes(signal, c.lengths, -1);

    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    const auto dimension = static_cast<MKL_LONG>(c.lengths.size());
    // One axis passes its length by value, several pass a pointer to the array of lengths, so the
    // two forms need separate calls.
    const MKL_LONG status =
        dimension == 1 ? DftiCreateDescriptor(&h, precision, c.real ? DFTI_REAL : DFTI_COMPLEX, 1, c.lengths[0])
                       : DftiCreateDescriptor(&h, precision, c.real ? DFTI_REAL : DFTI_COMPLEX, dimension,
                                              const_cast<MKL_LONG*>(c.lengths.data()));
    ASSERT_EQ(status, DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
    // Forward followed by backward multiplies the signal by the number of samples; this scale
    // cancels that, so the result can be compared with the input directly.
    ASSERT_EQ(DftiSetValue(h, DFTI_BACKWARD_SCALE, 1.0 / static_cast<double>(total)), DFTI_NO_ERROR);
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);

    // The filler 99 is out of reach of a correct bin, since the largest case sums 48 values of
    // magnitude at most 1, or 30 complex ones of at most about 1.42. A bin left unwritten
    // therefore fails.
    std::vector<Complex> spectrum(bins, Complex(99, 99));
    std::vector<T> back(total, T(99));
    std::vector<Complex> backComplex(total, Complex(99, 99));
    if (c.real) {
        std::vector<T> input(total);
        for (std::size_t i = 0; i < total; ++i) {
            input[i] = static_cast<T>(signal[i].real());
        }
        ASSERT_EQ(DftiComputeForward(h, input.data(), spectrum.data()), DFTI_NO_ERROR);
        // The spectrum keeps the first half and one of the last axis.
        const std::size_t full = static_cast<std::size_t>(c.lengths.back());
        const std::size_t half = static_cast<std::size_t>(spectrumLengths.back());
        for (std::size_t k = 0; k < bins; ++k) {
            // Maps a stored bin to its place in the full reference spectrum, whose rows are
            // longer. With half = 4 and full = 6, bin 9 is row 2, column 1, which is reference
            // element 13.
            const Cd want = expected[(k / half) * full + k % half];
            EXPECT_NEAR(spectrum[k].real(), want.real(), tolerance) << "bin " << k;
            EXPECT_NEAR(spectrum[k].imag(), want.imag(), tolerance) << "bin " << k;
        }
        // Entry 0 is the offset and entry k the stride of the k-th axis counted from 1, hence one
        // entry more than there are axes.
        std::vector<MKL_LONG> spectrumStrides(c.lengths.size() + 1, 1);
        std::vector<MKL_LONG> realStrides(c.lengths.size() + 1, 1);
        spectrumStrides[0] = realStrides[0] = 0;
        // Works from the last axis outwards, as each stride is the next one times the length of
        // the next axis. For {2, 3, 8} the spectrum strides become 15, 5, 1 and the real ones 24,
        // 8, 1. With one axis the loop does not run and the stride stays 1.
        for (std::size_t k = c.lengths.size() - 1; k > 0; --k) {
            spectrumStrides[k] = spectrumStrides[k + 1] * spectrumLengths[k];
            realStrides[k] = realStrides[k + 1] * c.lengths[k];
        }
        // Going backward, the spectrum is the input and the signal the output. Their rows differ
        // in length, so each side needs its own strides, and the change calls for a new commit.
        ASSERT_EQ(DftiSetValue(h, DFTI_INPUT_STRIDES, spectrumStrides.data()), DFTI_NO_ERROR);
        ASSERT_EQ(DftiSetValue(h, DFTI_OUTPUT_STRIDES, realStrides.data()), DFTI_NO_ERROR);
        ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
        ASSERT_EQ(DftiComputeBackward(h, spectrum.data(), back.data()), DFTI_NO_ERROR);
        for (std::size_t i = 0; i < total; ++i) {
            EXPECT_NEAR(back[i], input[i], tolerance) << "sample " << i;
        }
    } else {
        std::vector<Complex> input(total);
        for (std::size_t i = 0; i < total; ++i) {
            input[i] = Complex(static_cast<T>(signal[i].real()), static_cast<T>(signal[i].imag()));
        }
        ASSERT_EQ(DftiComputeForward(h, input.data(), spectrum.data()), DFTI_NO_ERROR);
        for (std::size_t k = 0; k < bins; ++k) {
            EXPECT_NEAR(spectrum[k].real(), expected[k].real(), tolerance) << "bin " << k;
            EXPECT_NEAR(spectrum[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
        }
        // Both sides of a complex transform have the same shape, so the descriptor committed for
        // the forward run serves here without new strides.
        ASSERT_EQ(DftiComputeBackward(h, spectrum.data(), backComplex.data()), DFTI_NO_ERROR);
        for (std::size_t i = 0; i < total; ++i) {
            EXPECT_NEAR(backComplex[i].real(), input[i].real(), tolerance) << "sample " << i;
            EXPECT_NEAR(backComplex[i].imag(), input[i].imag(), tolerance) << "sample " << i;
        }
    }
    EXPECT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR);
}

TEST(DftiAxesTest, DoublePrecisionAndSeveralAxesMatchTheDirectDft) {
    const AxesCase cases[] = {
        {"real 16", {16}, true},         {"real 15", {15}, true},
        {"complex 12", {12}, false},     {"real 4x6", {4, 6}, true},
        {"real 3x5", {3, 5}, true},      {"complex 4x6", {4, 6}, false},
        {"real 2x3x8", {2, 3, 8}, true}, {"complex 3x2x5", {3, 2, 5}, false},
    };
    // A fatal assertion inside checkAxes leaves only that function, so the remaining cases still
    // run.
    for (const AxesCase& c : cases) {
        {
            SCOPED_TRACE(std::string("double ") + c.name);
            checkAxes<double>(c, DFTI_DOUBLE, 1e-9);
        }
        // Single precision with one axis is already covered by DftiConfigurationTest, so only
        // cases with several axes are repeated, under a wider tolerance.
        if (c.lengths.size() > 1) {
            SCOPED_TRACE(std::string("single ") + c.name);
            checkAxes<float>(c, DFTI_SINGLE, 2e-4);
        }
    }
}

TEST(DftiStatusTest, ComputingNeedsACommitAfterEveryChange) {
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    ASSERT_EQ(DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_REAL, 1, static_cast<MKL_LONG>(8)), DFTI_NO_ERROR);
    // Eight real samples give five complex bins, which take ten floats. With all samples 1, bin 0
    // is their sum, 8, and 4 once the forward scale is 0.5.
    std::vector<float> in(8, 1.0f), out(10, 0.0f);
    ASSERT_EQ(DftiSetValue(h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
    EXPECT_EQ(DftiComputeForward(h, in.data(), out.data()), DFTI_BAD_DESCRIPTOR);
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
    EXPECT_EQ(DftiComputeForward(h, in.data(), out.data()), DFTI_NO_ERROR);
    EXPECT_FLOAT_EQ(out[0], 8.0f);

    EXPECT_EQ(DftiSetValue(h, DFTI_FORWARD_SCALE, 0.5), DFTI_NO_ERROR);
    // The earlier commit no longer counts once a value has been set, even though that value is
    // valid.
    EXPECT_EQ(DftiComputeForward(h, in.data(), out.data()), DFTI_BAD_DESCRIPTOR);
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
    EXPECT_EQ(DftiComputeForward(h, in.data(), out.data()), DFTI_NO_ERROR);
    EXPECT_FLOAT_EQ(out[0], 4.0f);

    // A batch needs both distances.
    EXPECT_EQ(DftiSetValue(h, DFTI_NUMBER_OF_TRANSFORMS, static_cast<MKL_LONG>(2)), DFTI_NO_ERROR);
    EXPECT_EQ(DftiCommitDescriptor(h), DFTI_INCONSISTENT_CONFIGURATION);
    // A failed commit leaves the descriptor unusable; it does not fall back to the last
    // configuration that was committed.
    EXPECT_EQ(DftiComputeForward(h, in.data(), out.data()), DFTI_BAD_DESCRIPTOR);

    ASSERT_EQ(DftiSetValue(h, DFTI_NUMBER_OF_TRANSFORMS, static_cast<MKL_LONG>(1)), DFTI_NO_ERROR);
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
    // The descriptor is committed at this point, so the refusal comes from the null buffer and has
    // a different code from the one for a bad descriptor.
    EXPECT_EQ(DftiComputeForward(h, nullptr, out.data()), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(DftiComputeForward(h, in.data(), nullptr), DFTI_INVALID_CONFIGURATION);

    ASSERT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR);
    EXPECT_EQ(h, nullptr);
    // The first release set h to null, so releasing it again is reported as an error and frees
    // nothing twice.
    EXPECT_EQ(DftiFreeDescriptor(&h), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(DftiCommitDescriptor(nullptr), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(DftiComputeForward(nullptr, in.data(), out.data()), DFTI_BAD_DESCRIPTOR);
}

TEST(DftiStatusTest, SetValueRefusesValuesOutsideItsRange) {
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    ASSERT_EQ(DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_REAL, 1, static_cast<MKL_LONG>(8)), DFTI_NO_ERROR);
    // DFTI_REAL is a real constant of the interface but not a placement, so a value is judged
    // against the parameter it is set for.
    EXPECT_EQ(DftiSetValue(h, DFTI_PLACEMENT, DFTI_REAL), DFTI_INVALID_CONFIGURATION);
    EXPECT_EQ(DftiSetValue(h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_REAL), DFTI_UNIMPLEMENTED);
    EXPECT_EQ(DftiSetValue(h, DFTI_NUMBER_OF_TRANSFORMS, static_cast<MKL_LONG>(0)), DFTI_INVALID_CONFIGURATION);
    // The cast gives the null the pointer type that a strides argument has.
    EXPECT_EQ(DftiSetValue(h, DFTI_INPUT_STRIDES, static_cast<MKL_LONG*>(nullptr)), DFTI_INVALID_CONFIGURATION);
    const MKL_LONG zeroStride[2] = {0, 0};
    // A zero stride would put all five bins in one place. Setting it succeeds, and the commit is
    // what refuses it.
    EXPECT_EQ(DftiSetValue(h, DFTI_OUTPUT_STRIDES, zeroStride), DFTI_NO_ERROR);
    EXPECT_EQ(DftiCommitDescriptor(h), DFTI_INCONSISTENT_CONFIGURATION);
    EXPECT_EQ(DftiSetValue(nullptr, DFTI_FORWARD_SCALE, 1.0), DFTI_BAD_DESCRIPTOR);
    EXPECT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR);
}

}  // namespace
