#pragma once
// The quality measures of the noise-suppression benchmark, on equal-length signals
// whose samples are aligned (the caller removes a suppressor's delay first).
#include <cstddef>
#include <span>

namespace NIVRA::Bench {

// Scale-invariant signal-to-distortion ratio in dB of an estimate against the clean
// reference: the estimate is projected on the reference, target = (<e,s>/<s,s>)·s, and
// the ratio is |target|² / |e − target|². Both means are removed first, as usual.
// The result is limited to ±100 dB, so a silent reference or a perfect estimate stays finite.
double siSdr(std::span<const float> reference, std::span<const float> estimate);

// Segmental SNR in dB: the reference and the estimate are cut into non-overlapping
// frames of frameSize samples (20 ms: 320 at 16 kHz; a last partial frame is dropped);
// each frame's SNR is 10·log10(Σ s² / Σ (s − e)²), clamped to [-10, 35] dB, and the
// result is the mean over all frames. Silent reference frames so count as -10 dB, and
// perfect frames as 35 dB, which keeps a few frames from dominating the mean.
double segmentalSnr(std::span<const float> reference, std::span<const float> estimate, std::size_t frameSize);

// How much the estimate changes the level of the speech it keeps, in dB: the gain of the
// estimate's projection on the reference, 20·log10(<e,s>/<s,s>). 0 dB keeps the speech
// as it was; -6 dB keeps half its amplitude. Limited to -100 dB for an estimate that keeps
// nothing of the reference (or turns it over).
double speechLevelChangeDb(std::span<const float> reference, std::span<const float> estimate);

// Noise reduction where no speech is present, in dB: over the frames of frameSize samples
// in which the reference is silent (every sample zero, as in the data set's padding), the
// mixture's energy over the estimate's, 10·log10(Σ x² / Σ e²). NaN when no frame is silent
// or the mixture is silent there too; limited to ±100 dB.
double noiseReductionDb(std::span<const float> reference, std::span<const float> mixture,
                        std::span<const float> estimate, std::size_t frameSize);

inline constexpr double kSegmentalSnrMinDb = -10.0;
inline constexpr double kSegmentalSnrMaxDb = 35.0;

}  // namespace NIVRA::Bench
