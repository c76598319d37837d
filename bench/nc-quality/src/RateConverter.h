#pragma once
// Conversion between the data set's 16 kHz and 48 kHz by a factor of three, with a
// linear-phase low-pass whose delay is removed, so that converted signals stay sample-
// aligned with their originals (the benchmark's delay search then measures only the
// suppressor's own delay). Whole signals only; no state between calls.
#include <span>
#include <vector>

namespace NIVRA::Bench {

// 16 kHz to 48 kHz: three times as many samples.
std::vector<float> upsample3(std::span<const float> x);
// 48 kHz to 16 kHz: a third of the samples (rounded down).
std::vector<float> downsample3(std::span<const float> x);

}  // namespace NIVRA::Bench
