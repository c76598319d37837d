#pragma once
// Operations on lists of (start, end) time intervals in seconds, for cleaning up
// speech regions. Intervals order by start, then by end; results that are sorted
// hold each interval once.
//
// Threading: free functions without state.
#include <utility>
#include <vector>

namespace NIVRA::ASR {

using TimeInterval = std::pair<double, double>;

// In input order: end - start < duration.
std::vector<TimeInterval> intervalsShorterThan(const std::vector<TimeInterval>& intervals, double duration);
// In input order: end - start >= duration.
std::vector<TimeInterval> intervalsNotShorterThan(const std::vector<TimeInterval>& intervals, double duration);

// (end of one, start of the next) for neighbours in sorted order, sorted and
// distinct; overlapping neighbours give a gap of negative length.
std::vector<TimeInterval> gapsBetweenIntervals(std::vector<TimeInterval> intervals);

// The union as separate intervals, sorted; touching intervals join.
std::vector<TimeInterval> mergeOverlappingIntervals(std::vector<TimeInterval> intervals);

}  // namespace NIVRA::ASR
