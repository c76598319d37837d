/*
 * Checks how frame energies become voice and noise levels and how those levels fill the time
 * counters. The helpers replay an engine's call order: runFrame clears, accumulates one record per
 * window and updates, and runWindow repeats that for a full statistics window. Levels and
 * secondary-speech time move with each frame, while talk time and noise classes move once per
 * twenty frames. Counters show up in the current record only after an update that publishes, so
 * the tests choose with care which frames do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nivra-nc-processor/NvStatsCalculator.h"

namespace {

using NIVRA::Audio::NoiseCancellation::NvStats::Counters;
using NIVRA::Audio::NoiseCancellation::NvStats::NvStatsCalculator;

// A negative probability makes a frame count as undefined secondary speech, neither cleaned nor
// absent.
constexpr double kNoDetector = -1.0;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The mean-square energy whose level on the statistics' scale is `level`.
double energyForLevel(double level) {
    // Inverts level = 15 * log10(1 + 2 * energy * (10^(100/15) - 1)). Energy 0 maps to level 0 and
    // energy 0.5 to level 100, the top of the scale.
    return 0.5 * (std::pow(10.0, level / 15.0) - 1.0) / (std::pow(10.0, 100.0 / 15.0) - 1.0);
}

// One frame as an engine drives it: one window per energy pair, then the update.
void runFrame(NvStatsCalculator& stats, const std::vector<std::pair<double, double>>& windows, double probability,
              bool publish) {
    // Has to come before the new values are written; it zeroes the levels and the probability but
    // leaves the published counters alone.
    stats.clearCurrent();
    // A frame that completed no window keeps the previous sums, so update derives the same levels
    // from them again.
    if (!windows.empty()) {
        stats.clearAccumulated();
    }
    for (const auto& [voice, noise] : windows) {
        stats.current().voiceLevel = voice;
        stats.current().noiseLevel = noise;
        stats.current().secondarySpeechProbability = probability;
        stats.accumulate();
    }
    // Set once more because a frame without windows skips the loop and would otherwise carry the
    // cleared value 0, which counts as no secondary speech.
    stats.current().secondarySpeechProbability = probability;
    stats.update(publish);
}

// Levels nudged up so that the window average cannot round below the integer.
void runWindow(NvStatsCalculator& stats, double voiceLevel, double noiseLevel, bool publishLast = true) {
    // Assumes the calculator stands at a window boundary. After an odd number of single frames the
    // twenty calls would straddle two windows, and the expected totals would no longer hold.
    for (std::uint64_t i = 0; i < NvStatsCalculator::framesPerWindow; ++i) {
        const bool last = i + 1 == NvStatsCalculator::framesPerWindow;
        runFrame(stats, {{energyForLevel(voiceLevel + 1e-9), energyForLevel(noiseLevel + 1e-9)}}, kNoDetector,
                 last && publishLast);
    }
}

std::vector<std::int32_t> noiseClasses(const Counters& counters) {
    // at() throws on a missing class, so an incomplete set of classes fails the test instead of
    // reading as zero.
    return {counters.noiseClassMs.at(0), counters.noiseClassMs.at(1), counters.noiseClassMs.at(2),
            counters.noiseClassMs.at(3)};
}

// The four classes must exist before the first update, so that a reader can look one up without
// checking.
TEST(NvStatsCalculatorTest, StartsWithZeroRecordsAndFourNoiseClasses) {
    const NvStatsCalculator stats(10);
    for (const auto* record : {&stats.current(), &stats.accumulated()}) {
        EXPECT_EQ(record->voiceLevel, 0.0);
        EXPECT_EQ(record->noiseLevel, 0.0);
        EXPECT_EQ(record->secondarySpeechProbability, 0.0);
        EXPECT_EQ(record->counters.talkTimeMs, 0);
        EXPECT_EQ(record->counters.noiseClassMs.size(), 4u);
        EXPECT_EQ(noiseClasses(record->counters), (std::vector<std::int32_t>{0, 0, 0, 0}));
    }
}

TEST(NvStatsCalculatorTest, LevelsComeFromTheSumOfTheFrameWindows) {
    NvStatsCalculator stats(10);
    runFrame(stats, {{0.025, 0.0}}, kNoDetector, false);
    // 0.025 is a twentieth of full scale: 15 * log10(1 + 0.05 * 4641587.8) = 80.4846.
    EXPECT_NEAR(stats.current().voiceLevel, 80.4846, 1e-4);
    EXPECT_EQ(stats.current().noiseLevel, 0.0);

    // Two windows of 0.025 weigh as one of 0.05.
    runFrame(stats, {{0.025, 0.5}, {0.025, 0.25}}, kNoDetector, false);
    // Energies are added before the logarithm, so doubling the energy adds 15 * log10(2), about
    // 4.515, to 80.4846. The noise sum of 0.75 lies beyond full scale and is capped at 100.
    EXPECT_NEAR(stats.current().voiceLevel, 85.0, 1e-4);
    EXPECT_EQ(stats.current().noiseLevel, 100.0);

    // A frame without a window repeats the previous frame's sums.
    runFrame(stats, {}, kNoDetector, false);
    EXPECT_NEAR(stats.current().voiceLevel, 85.0, 1e-4);
    EXPECT_EQ(stats.current().noiseLevel, 100.0);
}

TEST(NvStatsCalculatorTest, AccumulateSumsTheCurrentRecordAndClearsResetOnlyTheDoubles) {
    NvStatsCalculator stats(10);
    stats.current() = {1.0, 2.0, 0.25, {}};
    // accumulate returns the running sum of the probabilities, not that of the latest window: 0.25
    // first, then 0.25 + 0.5 = 0.75.
    EXPECT_EQ(stats.accumulate(), 0.25);
    stats.current() = {0.5, 0.5, 0.5, {}};
    EXPECT_EQ(stats.accumulate(), 0.75);
    EXPECT_EQ(stats.accumulated().voiceLevel, 1.5);
    EXPECT_EQ(stats.accumulated().noiseLevel, 2.5);

    // The hand-made sums do not leak in here, since the first runFrame clears both records. Twenty
    // talk frames of 10 ms give the 200 ms.
    runWindow(stats, 50, 50);
    ASSERT_EQ(stats.current().counters.talkTimeMs, 200);
    stats.clearCurrent();
    stats.clearAccumulated();
    EXPECT_EQ(stats.current().voiceLevel, 0.0);
    EXPECT_EQ(stats.current().secondarySpeechProbability, 0.0);
    EXPECT_EQ(stats.accumulated().noiseLevel, 0.0);
    // Counters are totals over the stream, so clearing for the next frame must not touch them.
    EXPECT_EQ(stats.current().counters.talkTimeMs, 200);
}

TEST(NvStatsCalculatorTest, WindowsOfTwentyFramesAddTheirTimeAtOnce) {
    NvStatsCalculator stats(10);
    // Publishing on each frame shows that the zeros come from the unfinished window and not from
    // held-back counters. Secondary speech needs no window and grows by 10 ms per frame.
    for (int frame = 1; frame <= 19; ++frame) {
        runFrame(stats, {{energyForLevel(60), energyForLevel(30)}}, kNoDetector, true);
        ASSERT_EQ(stats.current().counters.talkTimeMs, 0) << "frame " << frame;
        ASSERT_EQ(noiseClasses(stats.current().counters), (std::vector<std::int32_t>{0, 0, 0, 0}));
        ASSERT_EQ(stats.current().counters.undefinedSecondarySpeechMs, 10 * frame);
    }
    runFrame(stats, {{energyForLevel(60), energyForLevel(30)}}, kNoDetector, true);
    EXPECT_EQ(stats.current().counters.talkTimeMs, 200);
    // Noise level 30 falls in the class that runs from 26 to 50, and the whole window of 200 ms
    // goes there.
    EXPECT_EQ(noiseClasses(stats.current().counters), (std::vector<std::int32_t>{0, 0, 200, 0}));
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, 200);
}

TEST(NvStatsCalculatorTest, NoiseClassOfTheTruncatedWindowAverage) {
    struct Row {
        double noiseLevel;
        int noiseClass;
    };
    // The average loses its fraction before it is classed: 25.9 becomes 25 and stays in class 1,
    // while 26 opens class 2. The last levels of the lower classes are 2, 25 and 50.
    const Row rows[] = {{0, 0},  {2, 0},  {2.9, 0},  {3, 1},  {25, 1}, {25.9, 1},
                        {26, 2}, {50, 2}, {50.9, 2}, {51, 3}, {100, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE("noise level " + std::to_string(row.noiseLevel));
        NvStatsCalculator stats(20);
        runWindow(stats, 0, row.noiseLevel);
        std::vector<std::int32_t> expected{0, 0, 0, 0};
        // Twenty frames of 20 ms.
        expected[row.noiseClass] = 400;
        EXPECT_EQ(noiseClasses(stats.current().counters), expected);
    }
}

TEST(NvStatsCalculatorTest, NoiseAverageSpansTheWholeWindow) {
    // Silence (level 0) and full scale (level 100): one loud frame of twenty
    // averages 5, ten of twenty average 50.
    struct Row {
        int loudFrames;
        int noiseClass;
    };
    for (const Row row : {Row{1, 1}, Row{10, 2}, Row{11, 3}}) {
        SCOPED_TRACE(std::to_string(row.loudFrames) + " loud frames");
        NvStatsCalculator stats(10);
        for (int frame = 0; frame < 20; ++frame) {
            // The loud frames come first, so the last frame is silent in each row; classing by the
            // final frame alone would give class 0. Energy 1.0 is capped to level 100, so eleven
            // loud frames average 1100 / 20 = 55, which is class 3.
            runFrame(stats, {{0.0, frame < row.loudFrames ? 1.0 : 0.0}}, kNoDetector, frame == 19);
        }
        std::vector<std::int32_t> expected{0, 0, 0, 0};
        expected[row.noiseClass] = 200;
        EXPECT_EQ(noiseClasses(stats.current().counters), expected);
    }
}

TEST(NvStatsCalculatorTest, TalkTimeWithHangover) {
    // Voice level of each 20-frame window and the talk time after it, 10 ms frames.
    struct Step {
        double voiceLevel;
        std::int32_t talkTimeMs;
    };
    // The rows run through one calculator, so each total builds on those above it and a row cannot
    // be moved or dropped alone. A talk window adds 200 ms, and so do up to four quiet windows
    // after it.
    const Step steps[] = {
        {10, 0},     // quiet before any talk adds nothing
        {35.9, 0},   // just below the threshold
        {36, 200},   // talk
        {0, 400},    // hangover 1
        {0, 600},    // hangover 2
        {0, 800},    // hangover 3
        {0, 1000},   // hangover 4
        {0, 1000},   // the fifth quiet window does not count
        {0, 1000},   // nor the sixth
        {80, 1200},  // talk resets the hangover
        {20, 1400},  // hangover 1 again
    };
    NvStatsCalculator stats(10);
    int window = 0;
    for (const Step& step : steps) {
        runWindow(stats, step.voiceLevel, 0);
        EXPECT_EQ(stats.current().counters.talkTimeMs, step.talkTimeMs) << "window " << window;
        ++window;
    }
}

TEST(NvStatsCalculatorTest, SecondarySpeechClassOfEachFrame) {
    struct Row {
        double probability;
        std::int32_t cleaned, none, undefined;
    };
    // Exactly 0 and exactly 0.5 still count as no secondary speech; cleaned starts above 0.5 and
    // undefined covers whatever is negative.
    const Row rows[] = {
        {-1.0, 0, 0, 20}, {-0.001, 0, 0, 20}, {0.0, 0, 20, 0}, {0.5, 0, 20, 0}, {0.5001, 20, 0, 0}, {1.0, 20, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("probability " + std::to_string(row.probability));
        NvStatsCalculator stats(20);
        // One published frame is enough, because this class is decided per frame and does not wait
        // for a window.
        runFrame(stats, {{0.0, 0.0}}, row.probability, true);
        const Counters& counters = stats.current().counters;
        EXPECT_EQ(counters.cleanedSecondarySpeechMs, row.cleaned);
        EXPECT_EQ(counters.noSecondarySpeechMs, row.none);
        EXPECT_EQ(counters.undefinedSecondarySpeechMs, row.undefined);
    }
}

TEST(NvStatsCalculatorTest, CountersArePublishedOnlyWhenAsked) {
    NvStatsCalculator stats(10);
    runWindow(stats, 50, 30, false);
    // Fresh levels, but the counters of the last publication: none yet.
    EXPECT_GT(stats.current().voiceLevel, 49.0);
    EXPECT_EQ(stats.current().counters.talkTimeMs, 0);
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, 0);
    EXPECT_EQ(noiseClasses(stats.current().counters), (std::vector<std::int32_t>{0, 0, 0, 0}));

    // Publishing brings out what was counted in the meantime: the 200 ms of the finished window,
    // and 21 frames of 10 ms for secondary speech.
    runFrame(stats, {{0.0, 0.0}}, kNoDetector, true);
    EXPECT_EQ(stats.current().counters.talkTimeMs, 200);
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, 210);
    EXPECT_EQ(noiseClasses(stats.current().counters), (std::vector<std::int32_t>{0, 0, 200, 0}));

    runFrame(stats, {{0.0, 0.0}}, kNoDetector, false);
    // The calculator has counted 220 ms by now, but this frame did not publish, so the earlier
    // figure stays visible.
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, 210);
    EXPECT_EQ(stats.current().counters.noiseClassMs.size(), 4u);
}

// Frames of about 1.07e9 ms stand in for weeks of audio: the second frame would pass
// the int32 range of the counters.
TEST(NvStatsCalculatorTest, CountersSaturateInsteadOfWrapping) {
    // 2^30 + 5 is 1073741829, which still fits. Two such frames make 2147483658, which is 11 more
    // than an int32 holds.
    constexpr std::uint64_t kFrameMs = (std::uint64_t{1} << 30) + 5;
    NvStatsCalculator stats(kFrameMs);
    runFrame(stats, {{0.0, 0.0}}, kNoDetector, true);
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, static_cast<std::int32_t>(kFrameMs));
    runFrame(stats, {{0.0, 0.0}}, kNoDetector, true);
    EXPECT_EQ(stats.current().counters.undefinedSecondarySpeechMs, kMax);
    // Even frames count as no secondary speech and odd ones as cleaned, nine each, so both
    // counters pass the limit too. With the two frames above they complete one window; its voice
    // levels average 18 * 100 / 20 = 90, so it is talk.
    for (int frame = 2; frame < 20; ++frame) {
        runFrame(stats, {{1.0, 0.0}}, frame % 2 == 0 ? 0.0 : 1.0, true);
    }
    const Counters& counters = stats.current().counters;
    EXPECT_EQ(counters.undefinedSecondarySpeechMs, kMax);
    EXPECT_EQ(counters.noSecondarySpeechMs, kMax);
    EXPECT_EQ(counters.cleanedSecondarySpeechMs, kMax);
    // A whole window is 20 frames at once: far beyond the range on its first add.
    EXPECT_EQ(counters.talkTimeMs, kMax);
    EXPECT_EQ(noiseClasses(counters), (std::vector<std::int32_t>{kMax, 0, 0, 0}));

    // A full counter has to stay at the limit when more time arrives, and noise classes that
    // received none must remain zero.
    runWindow(stats, 80, 0);
    EXPECT_EQ(stats.current().counters.talkTimeMs, kMax);
    EXPECT_EQ(noiseClasses(stats.current().counters), (std::vector<std::int32_t>{kMax, 0, 0, 0}));
}

}  // namespace
