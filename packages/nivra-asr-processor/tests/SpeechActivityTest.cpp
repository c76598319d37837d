/*
 * Checks how per-frame speech decisions turn into time intervals. Thresholds are derived from the
 * configured scale, binarize switches regions on and off with them and pads the result, and
 * applyMinDurations drops short speech and closes short pauses. The speechRegionsFrom methods run
 * the whole path and return start and duration, whereas the earlier steps work with start and end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nivra-asr-processor/SpeechActivity.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;

namespace {

using Intervals = std::vector<TimeInterval>;
using Decisions = std::vector<std::int16_t>;

// A neutral configuration: no padding, no minimum durations and both thresholds at 0.5, so a test
// sets just the fields it studies.
VadCfgDiariz settings(const std::string& scale = "absolute") {
    VadCfgDiariz cfg;
    cfg.sad = "asr";
    cfg.minDurationOn = 0.0f;
    cfg.minDurationOff = 0.0f;
    cfg.filterSpeechFirst = true;
    cfg.onset = 0.5f;
    cfg.offset = 0.5f;
    cfg.padOnset = 0.0f;
    cfg.padOffset = 0.0f;
    cfg.scale = scale;
    return cfg;
}

void expectIntervalsNear(const Intervals& actual, const Intervals& expected) {
    // The size check has to be fatal, because the loop indexes expected by the positions of
    // actual.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << "region " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-9) << "region " << i;
    }
}

}  // namespace

TEST(SpeechActivityTest, BinarizesWithHysteresisAndPadding) {
    // With steps of 0.015 s, {0, 1, 1, 0} switches on at index 1 (0.015) and off at index 3
    // (0.045). A region still open at the end closes at the last index, 2 * 0.015 = 0.03, plus
    // padOffset. In the merge case the padded regions are 0 to 0.05 and 0.04 to 0.095, so they
    // become one.
    const struct {
        const char* name;
        Decisions decisions;
        float padOnset;
        float padOffset;
        Intervals expected;
    } cases[] = {
        {"one region", {0, 1, 1, 0}, 0.0f, 0.0f, {{0.015, 0.045}}},
        // Decision 0 is never examined; still active at the end.
        {"active to the end", {1, 1, 1}, 0.0f, 0.0f, {{0.015, 0.03}}},
        {"active to the end, padded", {1, 1, 1}, 0.0f, 0.25f, {{0.015, 0.28}}},
        {"single decision", {1}, 0.0f, 0.0f, {}},
        {"no decision", {}, 0.0f, 0.0f, {}},
        {"padded start clamps at 0", {0, 1, 0, 0}, 1.0f, 0.0f, {{0.0, 0.03}}},
        // Padding makes the two regions overlap; they merge.
        {"padding merges", {0, 1, 0, 0, 1, 0}, 0.02f, 0.02f, {{0.0, 0.095}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VadCfgDiariz cfg = settings();
        cfg.padOnset = c.padOnset;
        cfg.padOffset = c.padOffset;
        expectIntervalsNear(SpeechActivity(cfg).binarize(c.decisions, 0.015), c.expected);
    }
}

TEST(SpeechActivityTest, ThresholdsFollowTheScale) {
    const Decisions decisions{0, 2, 4, 4, 2};
    EXPECT_EQ(SpeechActivity(settings()).computeThresholds("absolute", decisions), std::make_pair(0.5f, 0.5f));
    // The relative scale places the threshold within the data's range: 0 + 0.5 * (4 - 0) = 2.
    EXPECT_EQ(SpeechActivity(settings()).computeThresholds("relative", decisions), std::make_pair(2.0f, 2.0f));
    // All equal: both thresholds are that value and nothing switches on (strict comparisons).
    const SpeechActivity relative(settings("relative"));
    EXPECT_TRUE(relative.binarize({3, 3, 3, 3}, 0.015).empty());
    // The scale name must match exactly, including case and spaces, and the message repeats it
    // unchanged.
    for (const char* scale : {"Absolute", "absolute ", "", "linear"}) {
        SCOPED_TRACE(scale);
        try {
            SpeechActivity(settings(scale)).binarize({0, 1, 0}, 0.015);
            FAIL() << "accepted";
        } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported scale argument - ") + scale);
        }
    }
}

TEST(SpeechActivityTest, PercentilesStayWithinTheData) {
    Decisions hundred;
    for (std::int16_t v = 0; v < 100; ++v)
        hundred.push_back(static_cast<std::int16_t>(99 - v));
    // The input runs downwards, so the result must not depend on its order, and results follow the
    // order of the requested percentiles. Values are interpolated at p / 100 * (n - 1): 1 % of 99
    // steps gives 0.99 and 99 % gives 98.01.
    const std::vector<float> result = percentiles(hundred, {1.0f, 99.0f, 0.0f, 100.0f, 50.0f});
    ASSERT_EQ(result.size(), 5u);
    EXPECT_NEAR(result[0], 0.99f, 1e-4f);
    EXPECT_NEAR(result[1], 98.01f, 1e-3f);
    EXPECT_EQ(result[2], 0.0f);
    EXPECT_EQ(result[3], 99.0f);
    EXPECT_NEAR(result[4], 49.5f, 1e-4f);
    EXPECT_EQ(percentiles({7}, {1.0f, 99.0f}), (std::vector<float>{7.0f, 7.0f}));
    // Empty data still yields one value per requested percentile, namely 0.
    EXPECT_EQ(percentiles({}, {1.0f}), (std::vector<float>{0.0f}));
    // Thresholds between the 1st and 99th percentiles of 0/1 decisions.
    const auto [onset, offset] = SpeechActivity(settings()).computeThresholds("percentile", {0, 0, 1, 1});
    EXPECT_NEAR(onset, 0.5f, 1e-5f);
    EXPECT_NEAR(offset, 0.5f, 1e-5f);
}

TEST(SpeechActivityTest, MinimumDurationsInEitherOrder) {
    // The order matters for speech at 1.25 to 1.5 between two pauses of 0.25. Filtering speech
    // first drops it and leaves a pause of 0.75, which is over the limit and stays. Closing pauses
    // first joins all three regions into 0 to 3. With both limits at 0 the input comes back as it
    // was, even unsorted.
    const struct {
        const char* name;
        float minOn;
        float minOff;
        bool speechFirst;
        Intervals in;
        Intervals expected;
    } cases[] = {
        {"short pause closed", 0.0f, 0.5f, true, {{0.0, 1.0}, {1.25, 2.0}}, {{0.0, 2.0}}},
        // A pause exactly minDurationOff long is not short.
        {"pause of the limit stays", 0.0f, 0.25f, true, {{0.0, 1.0}, {1.25, 2.0}}, {{0.0, 1.0}, {1.25, 2.0}}},
        {"speech first", 0.5f, 0.5f, true, {{0.0, 1.0}, {1.25, 1.5}, {1.75, 3.0}}, {{0.0, 1.0}, {1.75, 3.0}}},
        {"gaps first", 0.5f, 0.5f, false, {{0.0, 1.0}, {1.25, 1.5}, {1.75, 3.0}}, {{0.0, 3.0}}},
        {"nothing to do", 0.0f, 0.0f, true, {{1.0, 1.1}, {0.0, 0.5}}, {{1.0, 1.1}, {0.0, 0.5}}},
        {"overlapping regions merge", 0.0f, 0.1f, true, {{0.0, 1.0}, {0.5, 2.0}}, {{0.0, 2.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VadCfgDiariz cfg = settings();
        cfg.minDurationOn = c.minOn;
        cfg.minDurationOff = c.minOff;
        cfg.filterSpeechFirst = c.speechFirst;
        expectIntervalsNear(SpeechActivity(cfg).applyMinDurations(c.in), c.expected);
    }
}

TEST(SpeechActivityTest, EntryPointsGiveSortedStartAndDuration) {
    VadCfgDiariz cfg = settings();
    cfg.minDurationOn = 0.02f;
    const SpeechActivity activity(cfg);
    // Frames of 10 ms: speech at decisions 2..4 (0.02 .. 0.05) and a one-frame blip dropped.
    const std::vector<SpeechRegion> fromVad = activity.speechRegionsFromVad({0, 0, 1, 1, 1, 0, 0, 1, 0}, 10.0f);
    expectIntervalsNear(fromVad, {{0.02, 0.03}});
    // The 0.01 s interval is under minDurationOn and goes. Equal starts are ordered by duration,
    // so 0.25 comes before 0.5, and the two overlapping intervals stay separate here.
    const std::vector<SpeechRegion> fromWords =
        activity.speechRegionsFromIntervals({{2.0, 2.5}, {0.0, 0.01}, {1.0, 1.5}, {1.0, 1.25}});
    expectIntervalsNear(fromWords, {{1.0, 0.25}, {1.0, 0.5}, {2.0, 0.5}});
}
