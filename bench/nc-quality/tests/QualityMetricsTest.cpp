#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "QualityMetrics.h"

namespace NIVRA::Bench {
namespace {

std::vector<float> tone(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return x;
}

// Noise scaled so that its power is exactly the signal's power at the given SNR.
std::vector<float> addNoise(const std::vector<float>& s, double snrDb, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> noise(s.size());
    double noisePower = 0.0, signalPower = 0.0, mean = 0.0;
    for (double& v : noise) {
        v = normal(rng);
        mean += v;
    }
    mean /= static_cast<double>(noise.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        noise[i] -= mean;
        noisePower += noise[i] * noise[i];
        signalPower += static_cast<double>(s[i]) * s[i];
    }
    const double gain = std::sqrt(signalPower / noisePower * std::pow(10.0, -snrDb / 10.0));
    std::vector<float> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out[i] = static_cast<float>(s[i] + gain * noise[i]);
    }
    return out;
}

TEST(QualityMetricsTest, SiSdrIgnoresScaleAndReadsAddedNoise) {
    const std::vector<float> s = tone(16000);
    for (const float scale : {1.0f, 0.1f, 3.0f, -2.0f}) {
        SCOPED_TRACE(scale);
        std::vector<float> scaled(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            scaled[i] = scale * s[i];
        }
        // The projection onto the reference absorbs any gain, the sign included.
        EXPECT_GT(siSdr(s, scaled), 90.0);
    }

    for (const double snr : {-5.0, 0.0, 10.0, 20.0}) {
        SCOPED_TRACE(snr);
        // Noise nearly orthogonal to the tone: SI-SDR is close to the plain SNR.
        EXPECT_NEAR(siSdr(s, addNoise(s, snr, 7)), snr, 0.2);
    }
}

TEST(QualityMetricsTest, SegmentalSnrClampsEachFrame) {
    const std::vector<float> s = tone(3200);
    EXPECT_DOUBLE_EQ(segmentalSnr(s, s, 320), kSegmentalSnrMaxDb);
    EXPECT_NEAR(segmentalSnr(s, addNoise(s, 10.0, 3), 320), 10.0, 0.6);

    // Half the frames silent in the reference: they count as the floor, the others as the ceiling.
    std::vector<float> halfSilent = s;
    std::fill(halfSilent.begin(), halfSilent.begin() + 1600, 0.0f);
    std::vector<float> estimate = halfSilent;
    std::fill(estimate.begin(), estimate.begin() + 1600, 0.01f);
    EXPECT_DOUBLE_EQ(segmentalSnr(halfSilent, estimate, 320), (kSegmentalSnrMinDb + kSegmentalSnrMaxDb) / 2.0);

    // A trailing partial frame is dropped rather than scored.
    std::vector<float> longer = s, longerEstimate = s;
    longer.resize(3300, 0.5f);
    longerEstimate.resize(3300, -0.5f);
    EXPECT_DOUBLE_EQ(segmentalSnr(longer, longerEstimate, 320), kSegmentalSnrMaxDb);
}

TEST(QualityMetricsTest, RefusesSignalsThatCannotBeCompared) {
    const std::vector<float> a(320, 0.1f), b(321, 0.1f);
    EXPECT_THROW(siSdr(a, b), std::invalid_argument);
    EXPECT_THROW(segmentalSnr(a, a, 640), std::invalid_argument);
    EXPECT_THROW(segmentalSnr(a, a, 0), std::invalid_argument);
}

}  // namespace
}  // namespace NIVRA::Bench
