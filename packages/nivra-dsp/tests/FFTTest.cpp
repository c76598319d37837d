/*
 * Checks a real FFT of fixed size: forward turns n samples into n / 2 + 1 bins, and backward
 * restores the samples. The output vectors are sized by the calls, while inputs of any size tried
 * other than the exact one are refused. Odd sizes work forward only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "ExpectVmsError.h"
#include "nivra-dsp/FFT.h"

namespace {

const char* const kSource = "nivra_dsp_fft";

using NIVRA::DSP::FFT;
using Spectrum = std::vector<std::complex<float>>;

TEST(FFTTest, OnesGiveOnlyTheDcBinAndComeBack) {
    FFT fft(512);
    const std::vector<float> ones(512, 1.0f);
    Spectrum bins;
    fft.computeForward(ones, bins);
    ASSERT_EQ(bins.size(), 257u);
    // The forward direction is unscaled, so 512 ones add up to 512 at DC. The round trip below
    // gives 1 again, which puts the division by 512 in the backward direction.
    EXPECT_NEAR(bins[0].real(), 512.0f, 1e-3f);
    EXPECT_NEAR(bins[0].imag(), 0.0f, 1e-4f);
    for (std::size_t k = 1; k < bins.size(); ++k) {
        ASSERT_NEAR(std::abs(bins[k]), 0.0f, 1e-4f) << "bin " << k;
    }

    std::vector<float> back;
    fft.computeBackward(bins, back);
    ASSERT_EQ(back.size(), 512u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        ASSERT_NEAR(back[i], 1.0f, 1e-6f) << "sample " << i;
    }
}

TEST(FFTTest, RoundTripReturnsTheFrame) {
    // A fixed seed keeps a failure repeatable. The sizes include the smallest even one and two
    // that are not powers of two.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (std::size_t n : {2u, 160u, 320u, 512u}) {
        SCOPED_TRACE(n);
        FFT fft(n);
        std::vector<float> frame(n);
        for (float& x : frame) {
            x = uniform(rng);
        }
        Spectrum bins;
        std::vector<float> back;
        // Twice, so that reused output vectors are covered too.
        for (int pass = 0; pass < 2; ++pass) {
            fft.computeForward(frame, bins);
            fft.computeBackward(bins, back);
        }
        ASSERT_EQ(back.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(back[i], frame[i], 1e-5f) << "sample " << i;
        }
    }
}

TEST(FFTTest, WrongSizesAreRefused) {
    FFT fft(512);
    Spectrum bins;
    std::vector<float> samples;
    for (std::size_t size : {0u, 511u, 513u}) {
        SCOPED_TRACE(size);
        expectVmsError(
            kSource, [&] { fft.computeForward(std::vector<float>(size), bins); }, "computeForward", "Wrong input size");
    }
    // 512 samples have 512 / 2 + 1 = 257 bins, so 256 and 258 miss by one on either side.
    for (std::size_t size : {0u, 1u, 256u, 258u}) {
        SCOPED_TRACE(size);
        expectVmsError(
            kSource, [&] { fft.computeBackward(Spectrum(size), samples); }, "computeBackward", "Wrong input size");
    }
}

TEST(FFTTest, OddSizeTransformsForwardOnly) {
    FFT fft(511);
    std::vector<float> frame(511);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Five whole cycles over the frame put half of the 511 samples' sum, 255.5, into bin 5 and
        // nothing into its neighbours.
        frame[i] = static_cast<float>(std::cos(2.0 * 3.14159265358979323846 * 5.0 * static_cast<double>(i) / 511.0));
    }
    Spectrum bins;
    fft.computeForward(frame, bins);
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_NEAR(bins[5].real(), 255.5f, 1e-2f);
    EXPECT_NEAR(std::abs(bins[4]), 0.0f, 1e-2f);

    std::vector<float> back;
    // 511 / 2 + 1 = 256 is the size the forward call just produced, and even that is refused on
    // the way back.
    for (std::size_t size : {255u, 256u, 257u}) {
        SCOPED_TRACE(size);
        expectVmsError(
            kSource, [&] { fft.computeBackward(Spectrum(size), back); }, "computeBackward", "Wrong input size");
    }
}

TEST(FFTTest, SizeZeroCannotBeCreated) {
    // The failure arises in the descriptor wrapper that the constructor initializes, so the report
    // names that source and not kSource.
    expectVmsError(
        "nivra_dsp_dftmkl", [] { FFT fft(0); }, "initialize", "Failed to create dfti descriptor");
}

}  // namespace
