/*
 * Pins the arithmetic of the free signal helpers with small tables of inputs and expected results,
 * from frame lengths and output latency to band grouping and feature normalisation. The tables run
 * in loops under SCOPED_TRACE, so a failing row names itself. compressBands and expandBands are
 * tested as a pair, since the second takes what the first left in the same vector. Sums of small
 * whole numbers are compared exactly, because a float holds them without rounding. Bad sizes and
 * ranges must end in a VmsException.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/EngineSignalUtils.h"

namespace {

using namespace NIVRA::Audio;
using NIVRA::COMMON::VmsException;

// Gives first, first + 1 and so on. Whole numbers stay exact in a float up to 2^24, far above what
// the tests use.
std::vector<float> ramp(float first, std::size_t count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

TEST(EngineSignalUtilsTest, SamplesPerFrameTruncatesTheProduct) {
    struct Row {
        std::uint64_t durationMs, rateHz, samples;
    };
    // 15 ms at 44100 Hz is 661.5 samples and gives 661; 15 ms at 22050 Hz is 330.75 and gives 330,
    // so even a large fraction is dropped.
    const Row rows[] = {
        {10, 44100, 441}, {15, 44100, 661},  {32, 44100, 1411}, {10, 16000, 160}, {32, 16000, 512}, {20, 48000, 960},
        {30, 8000, 240},  {40, 96000, 3840}, {15, 88200, 1323}, {32, 12000, 384}, {15, 22050, 330}, {0, 48000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.durationMs) + " ms at " + std::to_string(row.rateHz) + " Hz");
        EXPECT_EQ(samplesPerFrame(row.durationMs, row.rateHz), row.samples);
    }
}

TEST(EngineSignalUtilsTest, PrefillFollowsTheLatencyTable) {
    // Delay in ms by working frame duration (rows) and stream frame duration (columns).
    const std::uint64_t streams[] = {10, 15, 20, 30, 32, 40};
    const struct {
        std::uint64_t workingMs;
        std::uint64_t delayMs[6];
    } table[] = {
        {20, {10, 15, 10, 10, 18, 10}},
        {30, {25, 15, 25, 15, 29, 25}},
        {32, {31, 28, 28, 30, 16, 28}},
    };
    // 16 and 48 are the samples per millisecond at the two rates: a delay of 31 ms must give 496
    // and 1488.
    for (const auto& row : table) {
        for (std::size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE("stream " + std::to_string(streams[i]) + " ms, working " + std::to_string(row.workingMs) +
                         " ms");
            EXPECT_EQ(computePrefill(streams[i], row.workingMs, 16000), row.delayMs[i] * 16);
            EXPECT_EQ(computePrefill(streams[i], row.workingMs, 48000), row.delayMs[i] * 48);
        }
    }

    struct Row {
        std::uint64_t streamMs, workingMs, rateHz, samples;
    };
    // The last four rows show that a pair without a table entry yields 0, not an exception, so a
    // caller has to recognise 0 itself.
    const Row rows[] = {
        {10, 32, 16000, 496},
        {15, 32, 16000, 448},
        {10, 20, 48000, 480},
        // Integer arithmetic truncates: 31 ms at 44100 Hz is 1367.1 samples.
        {10, 32, 44100, 1367},
        // Pairs outside the table.
        {16, 32, 16000, 0},
        {10, 10, 16000, 0},
        {10, 40, 16000, 0},
        {10, 0, 16000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("stream " + std::to_string(row.streamMs) + " ms, working " + std::to_string(row.workingMs) +
                     " ms at " + std::to_string(row.rateHz) + " Hz");
        EXPECT_EQ(computePrefill(row.streamMs, row.workingMs, row.rateHz), row.samples);
    }
}

TEST(EngineSignalUtilsTest, EnergyToLevel) {
    struct Row {
        double energy;
        std::int32_t steepness;
        float reference;
        double level;
        double tolerance;
    };
    // Away from the floor the level is close to 100 + steepness * log10(energy / reference): 0.05
    // against 0.5 is a tenth, so 100 - 15 = 85. Near the floor the curve flattens: for 3.9e-8 the
    // plain formula gives about -6.6, while the expected level is 2. Energies above the reference
    // stop at 100.
    const Row rows[] = {
        {0.0, 15, 0.5f, 0.0, 0.0},
        {0.5, 15, 0.5f, 100.0, 1e-12},
        {2.0, 15, 0.5f, 100.0, 0.0},
        {0.05, 15, 0.5f, 85.0, 1e-4},
        {0.005, 15, 0.5f, 70.0, 1e-3},
        // The statistics' class boundaries.
        {3.9e-8, 15, 0.5f, 2.0, 0.02},
        {4.9e-6, 15, 0.5f, 25.0, 0.02},
        {2.7e-5, 15, 0.5f, 36.0, 0.02},
        {2.3e-4, 15, 0.5f, 50.0, 0.06},
        // Another scale: 10 levels per factor 10 below a reference of 1.
        {1.0, 10, 1.0f, 100.0, 1e-12},
        {0.1, 10, 1.0f, 90.0, 1e-6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("energy " + std::to_string(row.energy));
        EXPECT_NEAR(energyToLevel(row.energy, row.steepness, row.reference), row.level, row.tolerance);
    }
}

TEST(EngineSignalUtilsTest, EnergyOfAnEmptyFrameIsLevelZero) {
    // The mean square of no samples is 0 / 0.
    const std::vector<float> frame;
    double sum = 0.0;
    for (float x : frame) {
        sum += static_cast<double>(x) * x;
    }
    const double meanSquare = sum / static_cast<double>(frame.size());
    // Secures the premise: were the quotient not NaN, the next check would say nothing about empty
    // frames.
    ASSERT_TRUE(std::isnan(meanSquare));
    // NaN compares false with every bound, so a simple clamp may let it through; the level must
    // still be 0.
    EXPECT_EQ(energyToLevel(meanSquare, 15, 0.5f), 0.0);
    EXPECT_EQ(energyToLevel(std::numeric_limits<double>::quiet_NaN(), 10, 1.0f), 0.0);
}

TEST(EngineSignalUtilsTest, BandPowerSquaresScaledMagnitudesOfTheRange) {
    const std::vector<std::complex<float>> spectrum{{3, 4}, {0, -2}, {1, 1}, {6, 8}};
    // The range is half open and takes bins 1 to 3. With a scale of 0.5, bin 1 has magnitude 2,
    // halved to 1 and squared to 1; bin 2 gives 2 * 0.25 = 0.5; bin 3 gives 100 * 0.25 = 25.
    const std::vector<float> power = bandPower(spectrum, 0.5f, 1, 4);
    ASSERT_EQ(power.size(), 3u);
    EXPECT_FLOAT_EQ(power[0], 1.0f);
    EXPECT_FLOAT_EQ(power[1], 0.5f);
    EXPECT_FLOAT_EQ(power[2], 25.0f);
    EXPECT_EQ(bandPower(spectrum, 1.0f, 0, 1), (std::vector<float>{25.0f}));
    EXPECT_TRUE(bandPower(spectrum, 1.0f, 2, 2).empty());

    // An end past the 4 bins and a start behind the end are refused, whereas the equal start and
    // end above are a valid empty range.
    EXPECT_THROW(bandPower(spectrum, 1.0f, 1, 5), VmsException);
    EXPECT_THROW(bandPower(spectrum, 1.0f, 3, 2), VmsException);
}

TEST(EngineSignalUtilsTest, CompressAndExpandSmallLayouts) {
    struct Row {
        int rate;
        std::vector<float> bins;
        std::vector<float> bands;
        std::vector<float> expanded;
    };
    // A band holds the sum of its bins, not their mean: bins 5 and 6 give 11. Expanding copies
    // that sum to each bin of the band, so a round trip restores the length but not the values
    // under the wide bands.
    const Row rows[] = {
        {0, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        // 4 single bins, then 2 pairs.
        {1, ramp(1, 8), {1, 2, 3, 4, 11, 15}, {1, 2, 3, 4, 11, 11, 15, 15}},
        // 4 single bins, 2 pairs, 2 groups of four.
        {2, ramp(1, 16), {1, 2, 3, 4, 11, 15, 42, 58}, {1, 2, 3, 4, 11, 11, 15, 15, 42, 42, 42, 42, 58, 58, 58, 58}},
        // 4 single bins, 2 pairs, 2 fours, 2 eights.
        {3, ramp(1, 32), {1, 2, 3, 4, 11, 15, 42, 58, 164, 228}, {1,   2,   3,   4,   11,  11,  15,  15,  42,  42,  42,
                                                                  42,  58,  58,  58,  58,  164, 164, 164, 164, 164, 164,
                                                                  164, 164, 228, 228, 228, 228, 228, 228, 228, 228}},
        {2, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("rate " + std::to_string(row.rate) + ", " + std::to_string(row.bins.size()) + " bins");
        std::vector<float> values = row.bins;
        compressBands(values, row.rate);
        EXPECT_EQ(values, row.bands);
        expandBands(values, row.rate);
        EXPECT_EQ(values, row.expanded);
    }
}

TEST(EngineSignalUtilsTest, BandLayoutOf256Bins) {
    struct Row {
        int rate;
        // How many bands of 1, 2, 4 and 8 bins, in order.
        std::vector<std::size_t> bandsOfWidth;
    };
    // Rate 2 leaves a quarter of the bins single: 64 single bins, 32 pairs over the next 64 bins
    // and 32 fours over the last 128, which makes 128 bands.
    const Row rows[] = {{2, {64, 32, 32}}, {3, {32, 16, 16, 16}}, {0, {256}}};
    for (const Row& row : rows) {
        SCOPED_TRACE("rate " + std::to_string(row.rate));
        // Bin k holds k, so a band's sum tells which bins it took.
        std::vector<float> values = ramp(0, 256);
        compressBands(values, row.rate);
        std::vector<float> expectedBands;
        std::vector<float> expectedBins;
        // Walks the bins in order and predicts both results at once: one sum per band, and that
        // sum repeated over the band's width.
        std::size_t bin = 0;
        for (std::size_t w = 0; w < row.bandsOfWidth.size(); ++w) {
            const std::size_t width = std::size_t{1} << w;
            for (std::size_t band = 0; band < row.bandsOfWidth[w]; ++band) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < width; ++k) {
                    sum += static_cast<float>(bin + k);
                }
                expectedBands.push_back(sum);
                expectedBins.insert(expectedBins.end(), width, sum);
                bin += width;
            }
        }
        // The row's own counts must cover all 256 bins, otherwise the expectation would be wrong
        // rather than the helper.
        ASSERT_EQ(bin, 256u);
        EXPECT_EQ(values, expectedBands);
        expandBands(values, row.rate);
        EXPECT_EQ(values, expectedBins);
    }
}

TEST(EngineSignalUtilsTest, BandLayoutsRefuseSizesThatDoNotTile) {
    // Rate 1 keeps half of the bins single and pairs the rest, but of 6 bins 3 are left over to
    // pair. Rate 2 likewise has 3 of 12 bins for its pairs.
    std::vector<float> six(6, 1.0f);
    // The report names the fixed source, never a build path.
    EXPECT_THAT([&] { compressBands(six, 1); },
                ::testing::ThrowsMessage<VmsException>(::testing::StartsWith(
                    "VMS exception was thrown in file audio/frame_processors/nc/src/nivra_engine_signal_utils:")));
    std::vector<float> twelve(12, 1.0f);
    EXPECT_THROW(compressBands(twelve, 2), VmsException);
    // At rate 1 there are two single bands for each pair, so the number of bands is a multiple of
    // 3, and 7 fits no layout.
    std::vector<float> seven(7, 1.0f);
    EXPECT_THROW(expandBands(seven, 1), VmsException);
    EXPECT_THROW(compressBands(six, -1), VmsException);
    EXPECT_THROW(expandBands(six, -1), VmsException);
    // This vector went through three refused calls; each has to fail before it changes a value.
    EXPECT_EQ(six, std::vector<float>(6, 1.0f));
}

TEST(EngineSignalUtilsTest, LogSpectrumIsNaturalLogOfValuePlusEps) {
    // With eps 1 the second value becomes e, whose log is 1, and a zero becomes log 1 = 0.
    std::vector<float> values{0.0f, std::exp(1.0f) - 1.0f, 1.0f, 0.0f};
    logSpectrum(values, 1.0f);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_FLOAT_EQ(values[2], std::log(2.0f));
    // eps is the floor: silence gives a finite value of about -13.8 instead of minus infinity.
    std::vector<float> silent{0.0f};
    logSpectrum(silent, 1e-6f);
    EXPECT_FLOAT_EQ(silent[0], std::log(1e-6f));
}

TEST(EngineSignalUtilsTest, NormalizeFeaturesAppliesBandStatisticsToEveryStackedFrame) {
    constexpr std::size_t kBands = 128;
    SampleFifo fifo(5 * kBands);
    // A stale frame that has been read already must not be normalised.
    fifo.pushZeros(kBands);
    fifo.advance(kBands);
    for (std::size_t frame = 0; frame < 3; ++frame) {
        std::vector<float> values(kBands);
        for (std::size_t b = 0; b < kBands; ++b) {
            values[b] = static_cast<float>(1000 * frame + b);
        }
        fifo.push(values);
    }
    // The mean cancels the band part of each value and the deviation halves the rest: frame 2,
    // band 5 is (2005 - 5) / 2 = 1000, that is 500 * 2. The 128 statistics repeat for each of the
    // three frames.
    const std::vector<float> mean = ramp(0, kBands);
    const std::vector<float> deviation(kBands, 2.0f);
    const std::vector<float> features = normalizeFeatures(fifo, mean, deviation);
    ASSERT_EQ(features.size(), 3 * kBands);
    for (std::size_t i = 0; i < features.size(); ++i) {
        ASSERT_EQ(features[i], static_cast<float>(500 * (i / kBands))) << "value " << i;
    }

    // One statistic per element.
    const std::vector<float> perElementMean(3 * kBands, 1.0f);
    const std::vector<float> perElementDeviation = ramp(1, 3 * kBands);
    // This call has to see the raw values again, so the first one must neither consume the FIFO
    // nor write into it. Element 129 is frame 1, band 1: (1001 - 1) / 130.
    const std::vector<float> perElement = normalizeFeatures(fifo, perElementMean, perElementDeviation);
    EXPECT_FLOAT_EQ(perElement[kBands + 1], (1001.0f - 1.0f) / static_cast<float>(kBands + 2));
}

TEST(EngineSignalUtilsTest, NormalizeFeaturesRefusesEmptyStatistics) {
    SampleFifo fifo(4);
    // With no values waiting, empty statistics are accepted; once two values wait, an empty vector
    // on either side is refused.
    EXPECT_TRUE(normalizeFeatures(fifo, {}, {}).empty());
    fifo.pushZeros(2);
    EXPECT_THROW(normalizeFeatures(fifo, {}, {1.0f}), VmsException);
    EXPECT_THROW(normalizeFeatures(fifo, {0.0f}, {}), VmsException);
}

}  // namespace
