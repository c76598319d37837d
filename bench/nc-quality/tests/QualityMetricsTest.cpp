#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "QualityMetrics.h"
#include "RateConverter.h"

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

TEST(QualityMetricsTest, SpeechLevelChangeReadsTheGainKeptOnTheSpeech) {
    const std::vector<float> s = tone(16000);
    const struct {
        float gain;
        double expectedDb;
    } cases[] = {{1.0f, 0.0}, {0.5f, -6.0206}, {2.0f, 6.0206}, {0.0f, -100.0}, {-1.0f, -100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        std::vector<float> estimate(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            estimate[i] = c.gain * s[i];
        }
        EXPECT_NEAR(speechLevelChangeDb(s, estimate), c.expectedDb, 1e-3);
    }
    // Noise left in the output does not count as speech kept.
    std::vector<float> half(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        half[i] = 0.5f * s[i];
    }
    EXPECT_NEAR(speechLevelChangeDb(s, addNoise(half, 0.0, 5)), -6.02, 0.3);
    EXPECT_THROW(speechLevelChangeDb(std::vector<float>(320, 0.0f), s), std::invalid_argument);
}

TEST(QualityMetricsTest, NoiseReductionOnlyCountsFramesWithoutSpeech) {
    // Speech in the middle third, silence around it; the mixture carries noise everywhere.
    std::vector<float> reference(960, 0.0f), mixture(960, 0.1f), estimate(960, 0.01f);
    for (std::size_t i = 320; i < 640; ++i) {
        reference[i] = 0.3f;
        mixture[i] = 0.4f;
        estimate[i] = 0.4f;  // whatever happens to speech frames is not noise reduction
    }
    EXPECT_NEAR(noiseReductionDb(reference, mixture, estimate, 320), 20.0, 1e-6);
    // A frame is speech-free only when every sample of the reference is zero.
    reference[100] = 1e-6f;
    EXPECT_NEAR(noiseReductionDb(reference, mixture, estimate, 320), 20.0, 1e-6);
    EXPECT_TRUE(std::isnan(noiseReductionDb(std::vector<float>(960, 0.2f), mixture, estimate, 320)));
    EXPECT_THROW(noiseReductionDb(reference, mixture, estimate, 0), std::invalid_argument);
}

TEST(QualityMetricsTest, RateConversionKeepsSpeechBandAndAlignment) {
    // A 440 Hz tone at 16 kHz, up to 48 kHz and back: same samples, no delay, away from the ends.
    const std::vector<float> x = tone(1600);
    const std::vector<float> up = upsample3(x);
    ASSERT_EQ(up.size(), x.size() * 3);
    for (std::size_t i = 200; i < 1400; ++i) {
        // Every third sample of the upsampled signal lands on an original one.
        EXPECT_NEAR(up[3 * i], x[i], 2e-3) << i;
    }
    const std::vector<float> back = downsample3(up);
    ASSERT_EQ(back.size(), x.size());
    for (std::size_t i = 200; i < 1400; ++i) {
        EXPECT_NEAR(back[i], x[i], 2e-3) << i;
    }
    // Content above 8 kHz at 48 kHz (a 12 kHz tone) is removed on the way down.
    std::vector<float> high(4800);
    for (std::size_t i = 0; i < high.size(); ++i) {
        high[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 12000.0 * static_cast<double>(i) / 48000.0));
    }
    const std::vector<float> low = downsample3(high);
    double energy = 0.0;
    for (std::size_t i = 100; i + 100 < low.size(); ++i) {
        energy += static_cast<double>(low[i]) * low[i];
    }
    EXPECT_LT(energy / static_cast<double>(low.size() - 200), 1e-6);
}

TEST(QualityMetricsTest, RefusesSignalsThatCannotBeCompared) {
    const std::vector<float> a(320, 0.1f), b(321, 0.1f);
    EXPECT_THROW(siSdr(a, b), std::invalid_argument);
    EXPECT_THROW(segmentalSnr(a, a, 640), std::invalid_argument);
    EXPECT_THROW(segmentalSnr(a, a, 0), std::invalid_argument);
}

}  // namespace
}  // namespace NIVRA::Bench
