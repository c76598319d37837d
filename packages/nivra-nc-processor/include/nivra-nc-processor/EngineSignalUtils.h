#pragma once
// Framing and spectral helpers shared by the noise-cancellation engines, the
// ringtone classifier, their statistics and the utility processor: frame sizes and
// output latency, the octave-like band layout of features and masks, the log and
// normalisation steps of the features, and the 0 to 100 level of an energy.
//
// Band layout of rate C over n bins (C >= 1, n a multiple of 2^(C+1)): the first
// n / 2^C bins are bands of one bin, the next octave bands of two bins, the next of
// four, and so on up to bands of 2^C bins over the top half, which gives
// n (C + 2) / 2^(C+1) bands. Rate 0 keeps every bin as its own band.
//
// Threading: free functions without shared state; they may run on any thread.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nivra-nc-processor/SampleFifo.h"

namespace NIVRA::Audio {

// Samples in durationMs at rateHz: the product over 1000 in double precision,
// truncated.
std::uint64_t samplesPerFrame(std::uint64_t durationMs, std::uint64_t rateHz);

// The zeros with which an engine's output FIFO starts, in samples at the working
// rate. The delays are measured per pair of stream and working frame durations so
// that every output read stays behind the overlap-added data; a pair outside the
// table gives 0, which engines must refuse.
std::uint64_t computePrefill(std::uint64_t streamFrameDurationMs, std::uint64_t workingFrameDurationMs,
                             std::uint64_t workingRateHz);

// min(100, steepness * log10(1 + x (10^(100 / steepness) - 1) / reference)) in double
// precision: 0 for silence, 100 from the reference on, and steepness levels less for
// every factor 10 below it. NaN, the mean square of an empty frame, gives 0.
double energyToLevel(double x, std::int32_t steepness, float reference);

// (|spectrum[k]| * gain)^2 for k in [firstBin, endBin), in single precision. Throws
// COMMON::VmsException when the range is reversed or runs past the spectrum.
std::vector<float> bandPower(const std::vector<std::complex<float>>& spectrum, float gain, std::size_t firstBin,
                             std::size_t endBin);

// Replaces every band of the layout of `rate` by the sum of its bins, in place.
// Throws COMMON::VmsException for a negative rate, or for rate >= 1 and a size that
// is not a multiple of 2^(rate+1), since the bands would not tile the bins.
void compressBands(std::vector<float>& values, int rate);

// The inverse layout, in place: each band value is repeated over the bins of its
// band. Throws COMMON::VmsException for a negative rate, or for rate >= 1 and a band
// count that is not a multiple of rate + 2.
void expandBands(std::vector<float>& values, int rate);

// The mean of (x / scale)^2 over the samples: the quotient in single precision, the
// square and the sum in double precision. An empty range gives NaN.
double calcEnergy(const float* samples, std::size_t count, float scale);
double calcEnergy(const std::vector<float>& samples, float scale);

// Each value v becomes ln(v + eps), in single precision.
void logSpectrum(std::vector<float>& values, float eps);

// (v[i] - mean[i mod |mean|]) / deviation[i mod |deviation|] over the unread values
// of the FIFO, oldest first, so that per-band statistics apply to every stacked
// frame. Throws COMMON::VmsException when values are unread and either vector is
// empty.
std::vector<float> normalizeFeatures(const SampleFifo& fifo, const std::vector<float>& mean,
                                     const std::vector<float>& deviation);

}  // namespace NIVRA::Audio
