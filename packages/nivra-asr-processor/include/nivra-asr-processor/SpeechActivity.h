#pragma once
// Clean speech regions for the frame diarizer: from voice-activity decisions by
// hysteresis thresholding with padding, or from ready-made (start, end) intervals
// such as recognised words. Both then drop regions that are too short and close
// pauses that are too short, in the order the settings choose. Both return
// (start, duration) pairs in seconds, sorted by start, then duration.
//
// Threading: const operations on an immutable copy of the settings; called from the
// speech processor's thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/TimeIntervals.h"

namespace NIVRA::ASR {

// (start, duration) in seconds.
using SpeechRegion = std::pair<double, double>;

// Linear interpolation between the closest ranks of the sorted values: the value at
// position q / 100 x (n - 1), so results stay within the data. One value gives that
// value for every q, none gives 0.
std::vector<float> percentiles(const std::vector<std::int16_t>& values, const std::vector<float>& percentages);

class SpeechActivity {
public:
    explicit SpeechActivity(VadCfgDiariz cfg);

    // Decision i stands for the time i x frameLengthMs / 1000 after the first.
    std::vector<SpeechRegion> speechRegionsFromVad(const std::vector<std::int16_t>& decisions,
                                                   float frameLengthMs) const;
    std::vector<SpeechRegion> speechRegionsFromIntervals(const std::vector<TimeInterval>& intervals) const;

    // Padded (start, end) regions, non-overlapping and ascending. Decision 0 is never
    // examined; fewer than two decisions give no region.
    std::vector<TimeInterval> binarize(const std::vector<std::int16_t>& decisions, double frameLength) const;
    // (onset, offset) thresholds under "absolute", "relative" or "percentile"; any
    // other scale throws COMMON::VmsInvalidParameterException.
    std::pair<float, float> computeThresholds(const std::string& scale,
                                              const std::vector<std::int16_t>& decisions) const;
    std::vector<TimeInterval> applyMinDurations(std::vector<TimeInterval> regions) const;
    std::vector<TimeInterval> fillShortGaps(std::vector<TimeInterval> regions) const;

private:
    const VadCfgDiariz m_cfg;
};

}  // namespace NIVRA::ASR
