#pragma once
// The per-frame noise and speech statistics that a noise-cancellation engine
// publishes with every cleaned frame.
#include <cstdint>
#include <unordered_map>

namespace NIVRA::Audio::NoiseCancellation::NvStats {

// Milliseconds of audio per class since the engine was made. Each counter stops at
// the largest int32 value instead of wrapping.
struct Counters {
    std::int32_t talkTimeMs = 0;
    // Always holds exactly the noise classes 0 (no noise), 1 (low), 2 (medium) and
    // 3 (high).
    std::unordered_map<std::int32_t, std::int32_t> noiseClassMs{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Secondary-speech probability above 0.5.
    std::int32_t cleanedSecondarySpeechMs = 0;
    // Probability from 0 to 0.5.
    std::int32_t noSecondarySpeechMs = 0;
    // Negative probability: no secondary-speech detector ran.
    std::int32_t undefinedSecondarySpeechMs = 0;
};

// While a frame is processed the engine writes raw energies into the two levels;
// after the frame's update they hold levels from 0 to 100.
struct Stats {
    double voiceLevel = 0.0;
    double noiseLevel = 0.0;
    // -1 when the engine has no secondary-speech detector.
    double secondarySpeechProbability = 0.0;
    Counters counters;
};

}  // namespace NIVRA::Audio::NoiseCancellation::NvStats
