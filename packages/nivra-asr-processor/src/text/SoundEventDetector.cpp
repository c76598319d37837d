#include "nivra-asr-processor/SoundEventDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-common/AssertHandling.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "text/sound_event_detector";
constexpr double kEpsilon = static_cast<double>(1e-15F);

}  // namespace

std::vector<FrameWordTs> SoundEventDetector::getTimestamps(const std::vector<double>& probabilities,
                                                           const SedCfg& cfg) {
    const std::size_t n = probabilities.size();
    const std::size_t w = static_cast<std::size_t>(cfg.windowSize);
    if (n < w)
        return {};
    if (w == 0)
        COMMON::handleAssert("Denominator is zero.", kSourceFile, __LINE__, "getTimestamps");
    const auto term = [&probabilities](std::size_t j) { return 1.0 / (probabilities[j] + kEpsilon); };
    const auto windowSum = [&term, w](std::size_t first) {
        double total = 0.0;
        for (std::size_t j = first; j < first + w; ++j)
            total += term(j);
        return total;
    };
    // The window sum moves on by one addition and one subtraction, but its rounding
    // error grows with the largest value it has held (a frame of p = 1e-20 adds 1e15)
    // and with the moves made. So it is summed in full every w windows, and whenever it
    // has fallen far below that largest value or is not finite. A fall needs the large
    // terms to have left the window, so it comes at most once per w windows as well:
    // the work stays linear.
    constexpr double kFall = 1024.0;
    std::vector<FrameWordTs> events;
    double sum = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i + w <= n; ++i) {
        if (i > 0) {
            sum += term(i + w - 1);
            peak = std::max(peak, std::fabs(sum));
            sum -= term(i - 1);
        }
        if (i % w == 0 || !std::isfinite(sum) || std::fabs(sum) * kFall < peak) {
            sum = windowSum(i);
            peak = std::fabs(sum);
        }
        if (sum == 0.0)
            COMMON::handleAssert("Denominator is zero.", kSourceFile, __LINE__, "getTimestamps");
        const double h = static_cast<double>(w) / sum;
        if (h >= static_cast<double>(cfg.probabilityThreshold))
            events.push_back({LAUGHTER_TAG, static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + w), h, {},
                              false});
    }
    return mergeEventWindows(events, cfg.maxMergeDistance);
}

std::vector<FrameWordTs> SoundEventDetector::mergeEventWindows(const std::vector<FrameWordTs>& events,
                                                               std::uint64_t maxMergeDistance) {
    if (events.empty())
        return {};
    // The distance is a frame count: a value beyond the signed range would turn
    // negative and keep every window apart.
    const auto distance = static_cast<std::int64_t>(
        std::min<std::uint64_t>(maxMergeDistance, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
    std::vector<FrameWordTs> merged{events.front()};
    for (std::size_t i = 1; i < events.size(); ++i) {
        FrameWordTs& last = merged.back();
        const FrameWordTs& event = events[i];
        if (static_cast<std::int64_t>(last.endFrame) + distance >= event.startFrame) {
            last.endFrame = event.endFrame;
            last.confidence = (event.confidence + last.confidence) * 0.5;
        } else {
            merged.push_back(event);
        }
    }
    return merged;
}

}  // namespace NIVRA::ASR
