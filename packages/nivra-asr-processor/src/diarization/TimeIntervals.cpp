/*
 * Filters start and end pairs by length, lists the gaps between them and merges them; the two
 * functions that compare neighbours sort their own copy first, so callers may pass any order.
 */
#include "nivra-asr-processor/TimeIntervals.h"

#include <algorithm>
#include <optional>

namespace NIVRA::ASR {

namespace {

void sortDistinct(std::vector<TimeInterval>& intervals) {
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
}

}  // namespace

std::vector<TimeInterval> intervalsShorterThan(const std::vector<TimeInterval>& intervals, double duration) {
    std::vector<TimeInterval> shorter;
    for (const TimeInterval& interval : intervals) {
        if (interval.second - interval.first < duration)
            shorter.push_back(interval);
    }
    return shorter;
}

std::vector<TimeInterval> intervalsNotShorterThan(const std::vector<TimeInterval>& intervals, double duration) {
    std::vector<TimeInterval> longer;
    for (const TimeInterval& interval : intervals) {
        // The exact complement of intervalsShorterThan: an interval of exactly duration is kept
        // here.
        if (!(interval.second - interval.first < duration))
            longer.push_back(interval);
    }
    return longer;
}

// Intervals 0 to 1, 2 to 3 and 2.5 to 4 give the gaps 1 to 2 and 3 to 2.5; an overlap thus shows
// up as a gap that ends before it starts.
std::vector<TimeInterval> gapsBetweenIntervals(std::vector<TimeInterval> intervals) {
    std::sort(intervals.begin(), intervals.end());
    std::vector<TimeInterval> gaps;
    for (std::size_t i = 1; i < intervals.size(); ++i)
        gaps.emplace_back(intervals[i - 1].second, intervals[i].first);
    sortDistinct(gaps);
    return gaps;
}

std::vector<TimeInterval> mergeOverlappingIntervals(std::vector<TimeInterval> intervals) {
    std::sort(intervals.begin(), intervals.end());
    std::vector<TimeInterval> merged;
    std::optional<TimeInterval> current;
    for (const TimeInterval& interval : intervals) {
        // Only a real gap ends the current interval; touching ones join, so 0 to 1 and 1 to 2 give
        // 0 to 2. fillShortGaps relies on that.
        if (!current) {
            current = interval;
        } else if (current->second < interval.first) {
            merged.push_back(*current);
            current = interval;
        } else {
            // max keeps the outer end when an interval lies inside the current one.
            current->second = std::max(current->second, interval.second);
        }
    }
    if (current)
        merged.push_back(*current);
    sortDistinct(merged);
    return merged;
}

}  // namespace NIVRA::ASR
