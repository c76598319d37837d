/*
 * Pins how time intervals are split by length, turned into the gaps between neighbours and merged.
 * The inputs are deliberately unsorted and hold duplicates, empty intervals and shared ends, since
 * the results differ in whether they keep the input's order or sort it.
 */
#include <gtest/gtest.h>

#include "nivra-asr-processor/TimeIntervals.h"

using namespace NIVRA::ASR;

namespace {
using Intervals = std::vector<TimeInterval>;
}

TEST(TimeIntervalsTest, SplitsByLengthWithoutLosingAny) {
    // {0.0, 1.0} is exactly as long as the limit, so it counts as not shorter; both results keep
    // the input's order and duplicates.
    const Intervals intervals{{5.0, 5.5}, {0.0, 1.0}, {2.0, 2.25}, {3.0, 3.0}, {1.0, 2.0}, {2.0, 2.25}};
    EXPECT_EQ(intervalsShorterThan(intervals, 1.0), (Intervals{{5.0, 5.5}, {2.0, 2.25}, {3.0, 3.0}, {2.0, 2.25}}));
    EXPECT_EQ(intervalsNotShorterThan(intervals, 1.0), (Intervals{{0.0, 1.0}, {1.0, 2.0}}));
    // No length is below zero, so even the empty {3.0, 3.0} stays out of this result.
    EXPECT_TRUE(intervalsShorterThan(intervals, 0.0).empty());
    EXPECT_EQ(intervalsNotShorterThan(intervals, 0.0), intervals);
}

TEST(TimeIntervalsTest, GapsFollowSortedNeighbours) {
    EXPECT_TRUE(gapsBetweenIntervals({}).empty());
    EXPECT_TRUE(gapsBetweenIntervals({{1.0, 2.0}}).empty());
    // The duplicate makes a gap of negative length from its own end to its start.
    EXPECT_EQ(gapsBetweenIntervals({{0.0, 1.0}, {3.0, 4.0}, {3.0, 4.0}}), (Intervals{{1.0, 3.0}, {4.0, 3.0}}));
    // Sorted first; overlapping neighbours give a negative gap.
    EXPECT_EQ(gapsBetweenIntervals({{6.0, 7.0}, {0.0, 2.0}, {1.5, 3.0}, {3.0, 4.0}, {4.0, 6.0}}),
              (Intervals{{2.0, 1.5}, {3.0, 3.0}, {4.0, 4.0}, {6.0, 6.0}}));
    // Sorted to {0,1}, {1,1}, {1,2}, both neighbouring pairs give the gap {1,1}, yet the result
    // holds it once.
    EXPECT_EQ(gapsBetweenIntervals({{1.0, 2.0}, {0.0, 1.0}, {1.0, 1.0}}), (Intervals{{1.0, 1.0}}));
}

TEST(TimeIntervalsTest, MergesOverlappingAndTouchingIntervals) {
    const struct {
        const char* name;
        Intervals in;
        Intervals out;
    } cases[] = {
        {"empty", {}, {}},
        {"touching joins", {{2.0, 3.0}, {0.0, 1.0}, {1.0, 1.5}}, {{0.0, 1.5}, {2.0, 3.0}}},
        {"contained", {{0.0, 5.0}, {1.0, 2.0}, {4.0, 6.0}}, {{0.0, 6.0}}},
        {"apart stay apart", {{3.0, 4.0}, {0.0, 1.0}, {1.0 + 1e-9, 2.0}}, {{0.0, 1.0}, {1.0 + 1e-9, 2.0}, {3.0, 4.0}}},
        {"duplicates", {{1.0, 2.0}, {1.0, 2.0}}, {{1.0, 2.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In "contained", {1,2} must not pull the end back from 5 to 2, or {4,6} would stay
        // separate. The 1e-9 case shows that touching is compared without a tolerance.
        EXPECT_EQ(mergeOverlappingIntervals(c.in), c.out);
    }
}
