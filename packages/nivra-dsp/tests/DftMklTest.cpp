/*
 * Drives the DFT descriptor wrapper through its required order of initialize, configure, compute
 * and finalize, and checks what it reports when a step fails or comes out of turn. The transforms
 * use inputs whose spectra can be worked out by hand: an impulse is flat, a constant has only a DC
 * bin. Results are read as interleaved real and imaginary parts or as complex values. Errors go
 * through expectVmsError, which compares source, function and message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExpectVmsError.h"
#include "nivra-dsp/DftMkl.h"

namespace {

const char* const kSource = "nivra_dsp_dftmkl";

using NIVRA::DSP::DftConfig;
using NIVRA::DSP::DftMkl;
using NIVRA::DSP::DftParameter;
using NIVRA::DSP::DftSignalParams;
using NIVRA::DSP::DftValue;

DftSignalParams realSignal(std::uint64_t n) {
    DftSignalParams params;
    params.precision = 0;
    params.domain = 0;
    params.lengths = {n};
    return params;
}

// Only a signal without any dimension has its own message. A zero axis, alone or behind a valid
// one, and an unknown precision or domain code all show up as a failed creation.
TEST(DftMklTest, InitializeRefusesWhatCannotBeCreated) {
    struct Row {
        const char* name;
        DftSignalParams params;
        const char* message;
    };
    const Row rows[] = {
        {"no dimension", DftSignalParams{0, 0, {}}, "Signal dimension is empty"},
        {"zero length", realSignal(0), "Failed to create dfti descriptor"},
        {"unknown precision", DftSignalParams{2, 0, {16}}, "Failed to create dfti descriptor"},
        {"an empty axis", DftSignalParams{0, 0, {4, 0}}, "Failed to create dfti descriptor"},
        {"unknown domain", DftSignalParams{0, 2, {16}}, "Failed to create dfti descriptor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so that one refused initialize cannot affect the next.
        DftMkl dft;
        expectVmsError(
            kSource, [&] { dft.initialize(row.params); }, "initialize", row.message);
    }
}

TEST(DftMklTest, BatchedComplexLayoutThroughAllFourMaps) {
    // Two frames of 8 samples, one-sided spectra back to back, scaled by 1/2.
    DftMkl dft;
    dft.initialize(realSignal(8));
    // No offset and neighbours one element apart, for input and output alike. The configuration
    // holds only the address, so the array has to stay alive while it is in use.
    const std::array<std::int64_t, 2> strides = {0, 1};
    DftConfig config;
    config.enumValues[DftParameter::Placement] = DftValue::NotInPlace;
    config.enumValues[DftParameter::ConjugateEvenStorage] = DftValue::ComplexComplex;
    config.intValues[DftParameter::NumberOfTransforms] = 2;
    config.intValues[DftParameter::InputDistance] = 8;
    // Counted in complex bins: 8 / 2 + 1 = 5. The second spectrum therefore starts at float 10,
    // and both together fill the 20 floats of out.
    config.intValues[DftParameter::OutputDistance] = 5;
    config.realValues[DftParameter::ForwardScale] = 0.5;
    config.wideValues[DftParameter::InputStrides] = reinterpret_cast<std::intptr_t>(strides.data());
    config.wideValues[DftParameter::OutputStrides] = reinterpret_cast<std::intptr_t>(strides.data());
    dft.configure(config);

    std::vector<float> frames(16, 0.0f);
    frames[0] = 1.0f;               // an impulse: flat spectrum
    for (int i = 8; i < 16; ++i) {  // a constant: DC only
        frames[i] = 1.0f;
    }
    // The -1 fill makes a value that the transform failed to write stand out, since no expected
    // value is negative.
    std::vector<float> out(20, -1.0f);
    dft.computeForward(frames, out);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // The impulse of 1 scaled by 0.5 gives 0.5 in each bin of the first spectrum. The eight
        // ones of the second frame sum to 8 and give 4 at bin 0 only.
        EXPECT_NEAR(out[2 * k], 0.5f, 1e-6f);
        EXPECT_NEAR(out[2 * k + 1], 0.0f, 1e-6f);
        EXPECT_NEAR(out[10 + 2 * k], k == 0 ? 4.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(out[10 + 2 * k + 1], 0.0f, 1e-6f);
    }
    dft.finalize();
}

TEST(DftMklTest, DoublePrecisionAndSeveralAxes) {
    DftConfig outOfPlace;
    outOfPlace.enumValues[DftParameter::Placement] = DftValue::NotInPlace;

    // Double precision: the float vectors carry doubles. A constant of 1 over 8 samples
    // has 8 at DC and nothing else.
    DftMkl wide;
    wide.initialize(DftSignalParams{1, 0, {8}});
    wide.configure(outOfPlace);
    const std::vector<double> ones(8, 1.0);
    // Eight doubles occupy 16 floats, and five complex bins of doubles occupy 20. memcpy moves the
    // bytes without reading doubles through a float pointer.
    std::vector<float> in(16);
    std::memcpy(in.data(), ones.data(), sizeof(double) * ones.size());
    std::vector<float> out(20, -1.0f);
    wide.computeForward(in, out);
    std::vector<double> bins(10);
    std::memcpy(bins.data(), out.data(), sizeof(double) * bins.size());
    EXPECT_EQ(bins, (std::vector<double>{8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    wide.finalize();

    // Two axes of 2 by 4: an impulse has a flat spectrum of 2 by 3 bins.
    DftMkl plane;
    // Only the last axis is halved: 4 / 2 + 1 = 3 bins for each of the 2 rows, so the spectrum
    // holds 6 complex values.
    plane.initialize(DftSignalParams{0, 0, {2, 4}});
    plane.configure(outOfPlace);
    std::vector<float> impulse(8, 0.0f);
    impulse[0] = 1.0f;
    std::vector<std::complex<float>> spectrum(6, {-1.0f, -1.0f});
    plane.computeForward(impulse, spectrum);
    EXPECT_EQ(spectrum, std::vector<std::complex<float>>(6, {1.0f, 0.0f}));
    plane.finalize();
}

// One object goes through all the failures in turn, so the order of the blocks matters: each
// relies on the state left by the one before.
TEST(DftMklTest, FailuresOfTheDescriptorAreReported) {
    DftMkl dft;
    dft.initialize(realSignal(8));

    // A batch without distances cannot be committed.
    DftConfig batch;
    batch.intValues[DftParameter::NumberOfTransforms] = 3;
    expectVmsError(
        kSource, [&] { dft.configure(batch); }, "configure", "Failed to commit dfti descriptor");
    // The vectors are large enough, with 8 samples in and 5 complex bins out. What makes both
    // directions fail is the descriptor, which was not committed.
    std::vector<float> in(8, 1.0f), out(10, 0.0f);
    expectVmsError(
        kSource, [&] { dft.computeForward(in, out); }, "computeForward", "Failed to compute forward");
    expectVmsError(
        kSource, [&] { dft.computeBackward(in, out); }, "computeBackward", "Failed to compute backward");

    // A valid configuration commits on the same object after the failed one. The errors that
    // follow then come from the empty vectors and not from the descriptor.
    DftConfig single;
    single.intValues[DftParameter::NumberOfTransforms] = 1;
    single.enumValues[DftParameter::Placement] = DftValue::NotInPlace;
    dft.configure(single);
    std::vector<float> empty;
    std::vector<std::complex<float>> emptyBins;
    expectVmsError(
        kSource, [&] { dft.computeForward(empty, out); }, "computeForward", "Input is null");
    expectVmsError(
        kSource, [&] { dft.computeForward(in, empty); }, "computeForward", "Output is null");
    expectVmsError(
        kSource, [&] { dft.computeForward(in, emptyBins); }, "computeForward", "Output is null");
    expectVmsError(
        kSource, [&] { dft.computeBackward(emptyBins, out); }, "computeBackward", "Input is null");
    expectVmsError(
        kSource, [&] { dft.computeBackward(out, empty); }, "computeBackward", "Output is null");

    // Finalizing works once; a second call throws, and so does configuring a freed descriptor.
    dft.finalize();
    expectVmsError(
        kSource, [&] { dft.finalize(); }, "finalize", "Failed to free dfti descriptor");
    expectVmsError(
        kSource, [&] { dft.configure(single); }, "configure", "Failed to commit dfti descriptor");
}

}  // namespace
