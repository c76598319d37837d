/*
 * Checks the running level estimate and the features that are scaled by it. RescaledCoeffBuffer
 * keeps the last energies with an incremental sum and returns their mean. DfPreprocessor adds the
 * energy of a window, divided by the square of trainVolume, if it reaches the threshold, and then
 * scales the features by one over the root of that mean. Earlier windows therefore influence later
 * features, so the tests build a new preprocessor wherever they need a known state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/DfPreprocessor.h"
#include "nivra-nc-processor/RescaledCoeffBuffer.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
namespace COMMON = NIVRA::COMMON;

NC::RescaledCoeffParams bufferParams(std::uint64_t initial, std::uint64_t max, std::uint64_t nCalculateSum) {
    NC::RescaledCoeffParams params;
    params.initialBufferSize = initial;
    params.maxBufferSize = max;
    params.nCalculateSum = nCalculateSum;
    return params;
}

TEST(RescaledCoeffBufferTest, SlidesOverTheLastValuesFromItsInitialZeros) {
    // The buffer starts with two zeros and has room for three values, so the first push makes it
    // grow and the later ones drop the oldest. The initial zeros count in the mean: 1 / 3 after
    // the first push, not 1.
    NC::RescaledCoeffBuffer buffer(bufferParams(2, 3, 2));
    EXPECT_EQ(buffer.size(), 2u);
    buffer.push(1.0f);  // 0 0 1
    EXPECT_FLOAT_EQ(buffer.getMean(), 1.0f / 3.0f);
    buffer.push(4.0f);  // 0 1 4
    EXPECT_FLOAT_EQ(buffer.getMean(), 5.0f / 3.0f);
    buffer.push(2.0f);  // 1 4 2
    EXPECT_FLOAT_EQ(buffer.getMean(), 7.0f / 3.0f);
    EXPECT_EQ(buffer.size(), 3u);
}

TEST(RescaledCoeffBufferTest, RecomputesTheSumExactlyEveryNCalculateSumPushes) {
    // 1e8 + 1 rounds to 1e8 in single precision, so the incremental sum loses the 1
    // until the next recomputation, at the fourth push.
    NC::RescaledCoeffBuffer buffer(bufferParams(0, 2, 3));
    buffer.push(1e8f);
    buffer.push(1.0f);
    buffer.push(1.0f);  // values 1 1, incremental sum 1
    // The true mean of two ones is 1; the drifted 0.5 is asserted on purpose, because it pins that
    // no recomputation has happened yet. It also pins the order of the update: 1e8 - 1e8 + 1 is 1,
    // while adding first would round the 1 away and leave 0.
    EXPECT_FLOAT_EQ(buffer.getMean(), 0.5f);
    buffer.push(1.0f);  // recomputed: 2 before the push
    EXPECT_FLOAT_EQ(buffer.getMean(), 1.0f);
}

TEST(RescaledCoeffBufferTest, RefusesSizesItCannotKeep) {
    struct Case {
        NC::RescaledCoeffParams params;
        std::string message;
    };
    // The first row has no room for a value at all, the second has more initial zeros than room.
    // Equal sizes are allowed, and the silence test further down uses them.
    const std::vector<Case> cases = {
        {bufferParams(0, 0, 1), "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1."},
        {bufferParams(3, 2, 1),
         "RescaledCoeffBuffer::RescaledCoeffBuffer: initialBufferSize should be <= than maxBufferSize."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            NC::RescaledCoeffBuffer buffer(c.params);
            ADD_FAILURE() << "accepted";
        } catch (const COMMON::VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The push counter's modulus.
    EXPECT_THROW(NC::RescaledCoeffBuffer(bufferParams(0, 2, 0)), COMMON::VmsInvalidConfigurationException);
}

TEST(RescaledCoeffBufferTest, TheMeanOfNoValuesFailsItsCheck) {
    // No initial zeros and no push, so the mean would divide by a count of 0.
    NC::RescaledCoeffBuffer buffer(bufferParams(0, 2, 1));
    EXPECT_THROW(buffer.getMean(), COMMON::VmsAssertException);
}

// Neutral settings: a trainVolume of 1 leaves energies as they are, a threshold of 0 admits
// silence too, and there are no initial zeros. A test then changes only the values it is about.
NC::DfPreprocessingParams preParams(std::uint64_t length, std::uint64_t ndDf) {
    NC::DfPreprocessingParams params;
    params.trainVolume = 1.0f;
    params.initialBufferSize = 0;
    params.maxBufferSize = 10;
    params.energyThreshold = 0.0f;
    params.nCalculateSum = 5;
    params.frameLength = length;
    params.ndDf = ndDf;
    return params;
}

// The window [1, 2, 3, 4] under the Vorbis window of 4 (0, 1/sqrt 2, 1, 1/sqrt 2),
// transformed by hand.
const std::vector<std::complex<double>> kSpectrumOf1234 = {
    {3.0 + 3.0 * std::sqrt(2.0), 0.0}, {-3.0, std::sqrt(2.0)}, {3.0 - 3.0 * std::sqrt(2.0), 0.0}};

TEST(DfPreprocessorTest, RescalesTheFeaturesByTheLevelEstimate) {
    struct Case {
        const char* name;
        float trainVolume;
        float energyThreshold;
        std::uint64_t initialBufferSize;
        // The expected factor on the spectrum, 1 / sqrt(mean of the buffer). For the first case
        // the mean is (1 + 7.5) / 2 = 4.25 and the factor about 0.485; in the last one the window
        // is not added, the mean is 1 / 4 and the factor 2.
        double rescale;
    };
    // Mean energy of the window: 30 / 4 = 7.5 over trainVolume^2. The buffer starts
    // with initialBufferSize zeros and a 1.
    const std::vector<Case> cases = {
        {"accepted window", 1.0f, 0.0f, 0, 1.0 / std::sqrt((1.0 + 7.5) / 2.0)},
        {"trainVolume 2", 2.0f, 0.0f, 0, 1.0 / std::sqrt((1.0 + 7.5 / 4.0) / 2.0)},
        {"initial zeros", 1.0f, 0.0f, 2, 1.0 / std::sqrt((1.0 + 7.5) / 4.0)},
        {"below the threshold", 1.0f, 8.0f, 0, 1.0},
        {"below the threshold with zeros", 1.0f, 8.0f, 3, 1.0 / std::sqrt(1.0 / 4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NC::DfPreprocessingParams params = preParams(4, 2);
        params.trainVolume = c.trainVolume;
        params.energyThreshold = c.energyThreshold;
        params.initialBufferSize = c.initialBufferSize;
        NC::DfPreprocessor preprocessor(params);
        // The energy is taken from the raw samples, 1 + 4 + 9 + 16 = 30. Measured after windowing,
        // the sum would be 0 + 2 + 9 + 8 = 19 and the factors would not match.
        const NC::DfFeatures features = preprocessor.process({1.0f, 2.0f, 3.0f, 4.0f});

        ASSERT_EQ(features.spectrum.size(), 3u);
        ASSERT_EQ(features.specFeatures.size(), 3u);
        // Two values for each of the ndDf = 2 lowest bins, real and imaginary part next to each
        // other.
        ASSERT_EQ(features.complexFeatures.size(), 4u);
        for (std::size_t k = 0; k < 3; ++k) {
            // The spectrum is the window's own, not rescaled.
            EXPECT_NEAR(features.spectrum[k].real(), kSpectrumOf1234[k].real(), 1e-5);
            EXPECT_NEAR(features.spectrum[k].imag(), kSpectrumOf1234[k].imag(), 1e-5);
            // Power is quadratic in the amplitude, so the factor enters twice.
            const double power = std::norm(kSpectrumOf1234[k]) * c.rescale * c.rescale;
            // This is ten times the natural logarithm, not decibels; the small addend keeps the
            // logarithm finite for an empty bin.
            EXPECT_NEAR(features.specFeatures[k], 10.0 * std::log(power + 1e-9), 1e-4);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(features.complexFeatures[2 * k], kSpectrumOf1234[k].real() * c.rescale, 1e-5);
            EXPECT_NEAR(features.complexFeatures[2 * k + 1], kSpectrumOf1234[k].imag() * c.rescale, 1e-5);
        }
    }
}

TEST(DfPreprocessorTest, SilenceSitsAtTheFloorAndAnEstimateOfZerosDoesNotScaleByInfinity) {
    // energyThreshold 0 lets the silent windows in; initialBufferSize = maxBufferSize
    // makes them push out the 1 after two windows.
    NC::DfPreprocessingParams params = preParams(8, 5);
    // The two places hold 0 1 at the start, then 1 0 after the first silent window and 0 0 after
    // the second, so the third window surely meets an estimate of zero.
    params.initialBufferSize = 2;
    params.maxBufferSize = 2;
    NC::DfPreprocessor preprocessor(params);
    const std::vector<float> silence(8, 0.0f);
    for (int i = 0; i < 3; ++i) {
        const NC::DfFeatures features = preprocessor.process(silence);
        for (float value : features.specFeatures) {
            // An infinite factor would turn the zero spectrum into NaN, which fails this
            // comparison. The floor is converted from the float 1e-9f, as its rounding differs
            // from the double constant; the expected value is about -207.2.
            EXPECT_NEAR(value, 10.0 * std::log(static_cast<double>(1e-9f)), 1e-4);
        }
    }
    EXPECT_EQ(preprocessor.coeffBuffer().getMean(), 0.0f);
    // The mean square is 4 / 8 = 0.5. It joins the buffer before the scaling, so the mean is 0.25
    // and the factor 2.
    const NC::DfFeatures loud = preprocessor.process({0, 1, 0, -1, 0, 1, 0, -1});
    for (float value : loud.complexFeatures) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(DfPreprocessorTest, RefusesSizesAndWindowsThatDoNotFit) {
    // ndDf may cover the whole spectrum, but not more.
    EXPECT_NO_THROW(NC::DfPreprocessor(preParams(8, 5)));
    try {
        // Length 8 has 5 bins, so 6 is the first value to be refused.
        NC::DfPreprocessor preprocessor(preParams(8, 6));
        ADD_FAILURE() << "accepted";
    } catch (const COMMON::VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "DfPreprocessor::DfPreprocessor: ndDf should be <= than frameLength / 2 + 1.");
    }
    NC::DfPreprocessor preprocessor(preParams(8, 5));
    // One sample short and one too many, so that the check has to be for equality and not for a
    // minimum.
    for (std::size_t size : {7u, 9u}) {
        SCOPED_TRACE(size);
        try {
            preprocessor.process(std::vector<float>(size, 1.0f));
            ADD_FAILURE() << "accepted";
        } catch (const COMMON::VmsInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "DfPreprocessor::calcFeatures: input.size() should be equal to frameLength.");
        }
    }
    // calcFeatures() is public and takes the window directly, so it has to check the size even
    // when process() is not involved.
    EXPECT_THROW(preprocessor.calcFeatures(std::vector<float>(9, 1.0f), 1.0f), COMMON::VmsInvalidParameterException);
}

}  // namespace
