#pragma once
// Finds sound events (laughter) in the acoustic model's per-frame sound-event
// probabilities: windows whose harmonic mean reaches the threshold, merged when
// they overlap or lie close together.
//
// Threading: stateless; runs on the processor's thread at the end of a stream.
#include <cstdint>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/WordTs.h"

namespace NIVRA::ASR {

class SoundEventDetector {
public:
    // The events as "[Laughter]" words in frames, in frame order: each window's
    // harmonic mean as a direct sum over the window gives it, in linear time. A window
    // sum of 0 (a windowSize of 0, or infinite probabilities) fails the assertion; the
    // configuration check refuses that size before any stream runs.
    static std::vector<FrameWordTs> getTimestamps(const std::vector<double>& probabilities, const SedCfg& cfg);
    // Joins each event to the one before when it starts at most maxMergeDistance
    // frames after that one ends (the distance is taken as at most INT32_MAX).
    static std::vector<FrameWordTs> mergeEventWindows(const std::vector<FrameWordTs>& events,
                                                      std::uint64_t maxMergeDistance);
};

}  // namespace NIVRA::ASR
