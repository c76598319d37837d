#pragma once
// What the noise-cancellation and window-classifier engines support of a model's
// working format. A container is outside input: these bounds are checked when a
// model is loaded, so that a damaged one cannot ask for rates, hops or histories that
// no stream needs, each of which would cost memory and processing time per frame.
#include <cstdint>

namespace NIVRA::Audio {

// The range of stream rates the processors accept (8 to 96 kHz).
inline constexpr std::int64_t kMinWorkingSampleRate = 8000;
inline constexpr std::int64_t kMaxWorkingSampleRate = 96000;
// A window is scored at least once a second: a hop spans at most one second.
inline constexpr std::int64_t kMaxHopMs = 1000;
// A history that the engines keep per window (the features one network input stacks,
// the level history of the background-speaker attenuator) spans at most ten seconds.
inline constexpr std::int64_t kMaxHistoryMs = 10000;

// True when the rate is inside the supported range.
constexpr bool isSupportedWorkingRate(std::int64_t rate) {
    return rate >= kMinWorkingSampleRate && rate <= kMaxWorkingSampleRate;
}

// True when `count` hops of `step` samples at `rate` span at most `limitMs`. For
// non-negative 32-bit counts and a step already within one second at a supported
// rate, the products stay far inside 64 bits.
constexpr bool spansAtMost(std::int64_t count, std::int64_t step, std::int64_t rate, std::int64_t limitMs) {
    return count * step * 1000 <= limitMs * rate;
}

}  // namespace NIVRA::Audio
