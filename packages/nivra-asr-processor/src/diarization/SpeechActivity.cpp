/*
 * Converts frame decisions or ready-made intervals into sorted speech regions of start and
 * duration. speechRegionsFromVad thresholds the decisions in binarize, which also pads and merges,
 * while speechRegionsFromIntervals starts from given regions. Both then go through
 * applyMinDurations, which drops short speech and closes short gaps. Regions travel as start and
 * end until the last step, toSortedStartDuration, so the interval helpers must run before it.
 */
#include "nivra-asr-processor/SpeechActivity.h"

#include <algorithm>
#include <cstddef>

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

std::vector<SpeechRegion> toSortedStartDuration(const std::vector<TimeInterval>& regions) {
    std::vector<SpeechRegion> result;
    result.reserve(regions.size());
    for (const TimeInterval& region : regions)
        result.emplace_back(region.first, region.second - region.first);
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

// Interpolates linearly between the two nearest sorted values: for 0, 10, 20, 30 the 50th
// percentile sits at position 1.5 and gives 15. Percentages outside 0 to 100 are clamped to the
// smallest or largest value, and empty input gives 0 for each percentage.
std::vector<float> percentiles(const std::vector<std::int16_t>& values, const std::vector<float>& percentages) {
    std::vector<std::int16_t> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    std::vector<float> result;
    result.reserve(percentages.size());
    for (const float q : percentages) {
        if (sorted.empty()) {
            result.push_back(0.0f);
            continue;
        }
        const float last = static_cast<float>(sorted.size() - 1);
        const float position = std::clamp(q / 100.0f * last, 0.0f, last);
        const auto i = static_cast<std::size_t>(position);
        const float fraction = position - static_cast<float>(i);
        const float lower = sorted[i];
        const float upper = i + 1 < sorted.size() ? static_cast<float>(sorted[i + 1]) : lower;
        result.push_back(lower + fraction * (upper - lower));
    }
    return result;
}

SpeechActivity::SpeechActivity(VadCfgDiariz cfg) : m_cfg(std::move(cfg)) {}

std::vector<SpeechRegion> SpeechActivity::speechRegionsFromVad(const std::vector<std::int16_t>& decisions,
                                                               float frameLengthMs) const {
    const double frameLength = static_cast<double>(frameLengthMs) / 1000.0;
    return toSortedStartDuration(applyMinDurations(binarize(decisions, frameLength)));
}

std::vector<SpeechRegion> SpeechActivity::speechRegionsFromIntervals(const std::vector<TimeInterval>& intervals) const {
    return toSortedStartDuration(applyMinDurations(intervals));
}

std::vector<TimeInterval> SpeechActivity::binarize(const std::vector<std::int16_t>& decisions,
                                                   double frameLength) const {
    const std::size_t n = decisions.size();
    if (n <= 1)
        return {};
    const auto [onset, offset] = computeThresholds(m_cfg.scale, decisions);
    const double padOnset = m_cfg.padOnset;
    const double padOffset = m_cfg.padOffset;
    std::vector<TimeInterval> regions;
    bool active = false;
    double start = -1.0;
    // With both thresholds at 0.5, frames of 0.02 s and no padding, decisions 0, 1, 1, 0 open a
    // region at 0.02 and close it at 0.06.
    for (std::size_t i = 1; i < n; ++i) {
        const float v = decisions[i];
        const double t = static_cast<double>(i) * frameLength;
        // When offset lies below onset, a value between them keeps the current state, so small
        // swings around one threshold do not split a region.
        if (!active && v > onset) {
            active = true;
            start = t;
        } else if (active && v < offset) {
            const double s = std::max(start - padOnset, 0.0);
            const double e = t + padOffset;
            if (e > s)
                regions.emplace_back(s, e);
            active = false;
        }
    }
    // Speech that lasts to the end has no closing frame, so the time of the last frame stands in
    // for it.
    if (active)
        regions.emplace_back(std::max(start - padOnset, 0.0), static_cast<double>(n - 1) * frameLength + padOffset);
    // Padding can make neighbouring regions overlap.
    return mergeOverlappingIntervals(std::move(regions));
}

// Places the configured fractions between low and high: relative values from 100 to 1100 with an
// onset of 0.6 give 700. For absolute, low 0 and high 1 leave the configured values as they are.
std::pair<float, float> SpeechActivity::computeThresholds(const std::string& scale,
                                                          const std::vector<std::int16_t>& decisions) const {
    float low = 0.0f;
    float high = 1.0f;
    if (scale == "absolute") {
    } else if (scale == "relative") {
        if (!decisions.empty()) {
            const auto [minimum, maximum] = std::minmax_element(decisions.begin(), decisions.end());
            low = *minimum;
            high = *maximum;
        }
    } else if (scale == "percentile") {
        const std::vector<float> bounds = percentiles(decisions, {1.0f, 99.0f});
        low = bounds[0];
        high = bounds[1];
    } else {
        throw COMMON::VmsInvalidParameterException("Unsupported scale argument - " + scale);
    }
    return {(high - low) * m_cfg.onset + low, (high - low) * m_cfg.offset + low};
}

// The order changes the result. For 0 to 0.2 and 0.3 to 0.5, with minimums of 0.3 for speech and
// 0.2 for silence, filtering first drops both regions, while filling first joins them into 0 to
// 0.5, which is kept.
std::vector<TimeInterval> SpeechActivity::applyMinDurations(std::vector<TimeInterval> regions) const {
    const double minDurationOn = m_cfg.minDurationOn;
    if (m_cfg.filterSpeechFirst) {
        if (minDurationOn > 0.0)
            regions = intervalsNotShorterThan(regions, minDurationOn);
        return fillShortGaps(std::move(regions));
    }
    regions = fillShortGaps(std::move(regions));
    if (minDurationOn > 0.0)
        regions = intervalsNotShorterThan(regions, minDurationOn);
    return regions;
}

std::vector<TimeInterval> SpeechActivity::fillShortGaps(std::vector<TimeInterval> regions) const {
    const double minDurationOff = m_cfg.minDurationOff;
    // Without a positive minimum the regions come back as they were, not even merged.
    if (!(minDurationOff > 0.0))
        return regions;
    // A closed gap joins its two neighbours into one region.
    const std::vector<TimeInterval> shortGaps = intervalsShorterThan(gapsBetweenIntervals(regions), minDurationOff);
    // Overlapping neighbours yield a gap of negative length, which counts as short too; the merge
    // absorbs it.
    regions.insert(regions.end(), shortGaps.begin(), shortGaps.end());
    return mergeOverlappingIntervals(std::move(regions));
}

}  // namespace NIVRA::ASR
