/*
 * Computes the benchmark's scores as ratios of two energies, summed in double and turned into
 * decibels by one shared helper. Each public function first checks that its signals match in
 * length and are not empty, then accumulates over the whole signal or frame by frame. Nothing is
 * kept between calls. Bad input throws, while a degenerate but valid signal mostly ends in a limit
 * value instead of an infinity.
 */
#include "QualityMetrics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace NIVRA::Bench {

namespace {

constexpr double kLimitDb = 100.0;

double ratioDb(double signal, double noise) {
    // The signal is tested first, so zero over zero gives -100 dB, not +100.
    if (signal <= 0.0) {
        return -kLimitDb;
    }
    if (noise <= 0.0) {
        return kLimitDb;
    }
    return std::clamp(10.0 * std::log10(signal / noise), -kLimitDb, kLimitDb);
}

void checkSizes(std::span<const float> reference, std::span<const float> estimate) {
    if (reference.size() != estimate.size() || reference.empty()) {
        throw std::invalid_argument("quality metrics need two non-empty signals of equal length");
    }
}

}  // namespace

double siSdr(std::span<const float> reference, std::span<const float> estimate) {
    checkSizes(reference, estimate);
    const auto n = static_cast<double>(reference.size());
    double meanS = 0.0, meanE = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        meanS += reference[i];
        meanE += estimate[i];
    }
    meanS /= n;
    meanE /= n;
    double dot = 0.0, energyS = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double s = reference[i] - meanS;
        dot += (estimate[i] - meanE) * s;
        energyS += s * s;
    }
    // A constant reference has no energy once its mean is gone, and alpha would divide by zero.
    if (energyS <= 0.0) {
        return -kLimitDb;
    }
    // The gain that best fits the reference to the estimate. An estimate of exactly twice the
    // reference gives alpha 2, no distortion and so 100 dB: pure scaling costs nothing.
    const double alpha = dot / energyS;
    double target = 0.0, distortion = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double t = alpha * (reference[i] - meanS);
        const double d = (estimate[i] - meanE) - t;
        target += t * t;
        distortion += d * d;
    }
    return ratioDb(target, distortion);
}

double segmentalSnr(std::span<const float> reference, std::span<const float> estimate, std::size_t frameSize) {
    checkSizes(reference, estimate);
    if (frameSize == 0 || reference.size() < frameSize) {
        throw std::invalid_argument("segmental SNR needs at least one whole frame");
    }
    // Integer division drops the tail: 1000 samples in frames of 320 give 3 frames, and the last
    // 40 samples are not scored.
    const std::size_t frames = reference.size() / frameSize;
    double sum = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
        double signal = 0.0, noise = 0.0;
        for (std::size_t i = f * frameSize; i < (f + 1) * frameSize; ++i) {
            const double s = reference[i];
            const double d = s - estimate[i];
            signal += s * s;
            noise += d * d;
        }
        sum += std::clamp(ratioDb(signal, noise), kSegmentalSnrMinDb, kSegmentalSnrMaxDb);
    }
    return sum / static_cast<double>(frames);
}

double speechLevelChangeDb(std::span<const float> reference, std::span<const float> estimate) {
    checkSizes(reference, estimate);
    double dot = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        dot += static_cast<double>(estimate[i]) * reference[i];
        energy += static_cast<double>(reference[i]) * reference[i];
    }
    if (energy <= 0.0) {
        throw std::invalid_argument("the speech level change needs a reference that is not silent");
    }
    // Squaring below would lose the sign of dot, so an inverted estimate has to be caught here.
    // For an estimate at half amplitude, dot / energy is 0.5, its square 0.25, and the result
    // about -6 dB.
    if (dot <= 0.0) {
        return -kLimitDb;
    }
    // 20·log10(dot / energy), as a power ratio.
    return ratioDb(dot * dot, energy * energy);
}

double noiseReductionDb(std::span<const float> reference, std::span<const float> mixture,
                        std::span<const float> estimate, std::size_t frameSize) {
    checkSizes(reference, mixture);
    checkSizes(reference, estimate);
    if (frameSize == 0) {
        throw std::invalid_argument("noise reduction needs a frame size");
    }
    double in = 0.0, out = 0.0;
    bool silent = false;
    for (std::size_t start = 0; start + frameSize <= reference.size(); start += frameSize) {
        const auto frame = reference.subspan(start, frameSize);
        // One non-zero reference sample is enough to leave the whole frame out.
        if (std::any_of(frame.begin(), frame.end(), [](float v) { return v != 0.0f; })) {
            continue;
        }
        silent = true;
        for (std::size_t i = start; i < start + frameSize; ++i) {
            in += static_cast<double>(mixture[i]) * mixture[i];
            out += static_cast<double>(estimate[i]) * estimate[i];
        }
    }
    // An estimate with no energy in these frames is not an error: ratioDb then returns its upper
    // limit.
    if (!silent || in <= 0.0) {
        return std::nan("");
    }
    return ratioDb(in, out);
}

}  // namespace NIVRA::Bench
