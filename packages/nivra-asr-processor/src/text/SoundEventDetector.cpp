#include "nivra-asr-processor/SoundEventDetector.h"

#include <algorithm>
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
    std::vector<FrameWordTs> events;
    double sum = 0.0;
    for (std::size_t i = 0; i + w <= n; ++i) {
        if (i == 0) {
            for (std::size_t j = 0; j < w; ++j)
                sum += 1.0 / (probabilities[j] + kEpsilon);
        } else {
            sum += 1.0 / (probabilities[i + w - 1] + kEpsilon);
            sum -= 1.0 / (probabilities[i - 1] + kEpsilon);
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
