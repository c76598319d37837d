// Sound events over long streams: each window's harmonic mean as a direct sum over the
// window gives it, whatever came before the window, and the threshold as given.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nivra-asr-processor/SoundEventDetector.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;

namespace {

constexpr double kEpsilon = static_cast<double>(1e-15F);

// The events of the windows whose harmonic mean, summed window by window, reaches the threshold.
std::vector<FrameWordTs> directEvents(const std::vector<double>& p, const SedCfg& cfg) {
    std::vector<FrameWordTs> events;
    const std::size_t w = cfg.windowSize;
    for (std::size_t i = 0; i + w <= p.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = i; j < i + w; ++j)
            sum += 1.0 / (p[j] + kEpsilon);
        const double h = static_cast<double>(w) / sum;
        if (h >= static_cast<double>(cfg.probabilityThreshold))
            events.push_back({"[Laughter]", static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + w), h, {}, false});
    }
    return SoundEventDetector::mergeEventWindows(events, cfg.maxMergeDistance);
}

}  // namespace

// 40 minutes of 40 ms frames around the threshold, with frames of no probability at all
// among them (one of them adds 1e15 to a window's sum): the events are those of the
// direct sums, and every mean is a probability.
TEST(SoundEventDetectorTest, WindowsAfterATinyProbabilityKeepTheirMeans) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> around(0.35, 0.75);
    std::vector<double> p(60000);
    for (double& x : p)
        x = around(random);
    for (std::size_t i = 1000; i < p.size(); i += 7919)
        p[i] = 1e-20;
    p[2000] = 0.0;
    p[3000] = 1e-9;
    for (const std::uint64_t window : {1ULL, 5ULL, 24ULL}) {
        SCOPED_TRACE(window);
        const SedCfg cfg{0.5F, window, 2};
        const auto expected = directEvents(p, cfg);
        const auto got = SoundEventDetector::getTimestamps(p, cfg);
        ASSERT_GT(expected.size(), 10U);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].startFrame, expected[i].startFrame);
            EXPECT_EQ(got[i].endFrame, expected[i].endFrame);
            EXPECT_NEAR(got[i].confidence, expected[i].confidence, 1e-12 * expected[i].confidence);
            EXPECT_LE(got[i].confidence, 1.0);
        }
    }
}

// A window whose mean is exactly the threshold is an event; the next threshold up finds none.
TEST(SoundEventDetectorTest, AMeanEqualToTheThresholdIsAnEvent) {
    // p + epsilon is exactly one half: every term is 2 and the mean exactly 0.5.
    const double p = 0.5 - kEpsilon;
    ASSERT_EQ(p + kEpsilon, 0.5);
    const std::vector<double> probabilities(8, p);
    const auto events = SoundEventDetector::getTimestamps(probabilities, SedCfg{0.5F, 4, 0});
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].startFrame, 0);
    EXPECT_EQ(events[0].endFrame, 8);
    EXPECT_EQ(events[0].confidence, 0.5);
    EXPECT_TRUE(SoundEventDetector::getTimestamps(probabilities, SedCfg{std::nextafter(0.5F, 1.0F), 4, 0}).empty());
}

// Infinite probabilities give a window sum of exactly 0: the assertion, as for a window of no frames.
TEST(SoundEventDetectorTest, AWindowSumOfZeroFailsTheAssertion) {
    EXPECT_THROW(SoundEventDetector::getTimestamps({0.9, INFINITY, INFINITY}, SedCfg{0.5F, 2, 0}),
                 NIVRA::COMMON::VmsAssertException);
    EXPECT_THROW(SoundEventDetector::getTimestamps({0.9}, SedCfg{0.5F, 0, 0}), NIVRA::COMMON::VmsAssertException);
}
