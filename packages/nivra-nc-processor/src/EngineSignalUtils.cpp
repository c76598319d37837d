/*
 * Small signal helpers that hold no state: durations turned into sample counts, energy measured
 * and put on a level scale, spectrum bins turned into band power, and band features packed,
 * unpacked and normalized. compressBands and expandBands are a pair that must agree on the band
 * layout, since a mask worked out on compressed bands is spread back over the bins by the second.
 * Impossible sizes are reported by exception before values are changed.
 */
#include "nivra-nc-processor/EngineSignalUtils.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "audio/frame_processors/nc/src/nivra_engine_signal_utils";
}  // namespace

namespace NIVRA::Audio {

namespace {

// Larger rates would shift past the width of the size type; no layout uses them.
constexpr int kMaxBandRate = 30;

void checkBandRate(int rate, const char* function) {
    if (rate < 0 || rate > kMaxBandRate) {
        throw COMMON::VmsException("Invalid band compression rate", kSource, __LINE__, function);
    }
}

// Output delay in ms for one working frame duration, by stream frame duration.
struct PrefillRow {
    std::uint64_t workingMs;
    std::uint64_t delayMs[6];
};

// The columns of every delayMs row, in this order; a new duration needs a value in each row.
constexpr std::uint64_t kStreamDurationsMs[6] = {10, 15, 20, 30, 32, 40};
constexpr PrefillRow kPrefillTable[] = {
    {20, {10, 15, 10, 10, 18, 10}},
    {30, {25, 15, 25, 15, 29, 25}},
    {32, {31, 28, 28, 30, 16, 28}},
};

}  // namespace

// The fraction is cut off: 32 ms at 22050 Hz is 705.6 and gives 705.
std::uint64_t samplesPerFrame(std::uint64_t durationMs, std::uint64_t rateHz) {
    return static_cast<std::uint64_t>(static_cast<double>(durationMs) * static_cast<double>(rateHz) / 1000.0);
}

// The delay found in the table is converted to samples: a 32 ms stream frame with 20 ms working
// frames at 16000 Hz gives 18 * 16000 / 1000 = 288. An unlisted pair gives 0, which
// MainCleaner::validate refuses as a prefill.
std::uint64_t computePrefill(std::uint64_t streamFrameDurationMs, std::uint64_t workingFrameDurationMs,
                             std::uint64_t workingRateHz) {
    for (const PrefillRow& row : kPrefillTable) {
        if (row.workingMs != workingFrameDurationMs) {
            continue;
        }
        for (std::size_t i = 0; i < std::size(kStreamDurationsMs); ++i) {
            if (kStreamDurationsMs[i] == streamFrameDurationMs) {
                return row.delayMs[i] * workingRateHz / 1000;
            }
        }
    }
    return 0;
}

// Mean square of the scaled samples, summed in double. A count of 0 divides zero by zero and
// returns NaN, which energyToLevel turns into level 0.
double calcEnergy(const float* samples, std::size_t count, float scale) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i] / scale;
        sum += x * x;
    }
    return sum / static_cast<double>(count);
}

double calcEnergy(const std::vector<float>& samples, float scale) {
    return calcEnergy(samples.data(), samples.size(), scale);
}

// Logarithmic scale that gives 0 for no energy and 100 at the reference. With steepness 50 the
// span is 99, so an energy of reference / 11 gives 50 * log10(10) = 50; energies above the
// reference stay at 100.
double energyToLevel(double x, std::int32_t steepness, float reference) {
    if (std::isnan(x)) {
        return 0.0;
    }
    const double s = static_cast<double>(steepness);
    const double span = std::pow(10.0, 100.0 / s) - 1.0;
    return std::min(100.0, s * std::log10(1.0 + x * span / static_cast<double>(reference)));
}

// The gain acts on the magnitude, so it counts squared in the power. The range excludes endBin,
// and equal ends give an empty result.
std::vector<float> bandPower(const std::vector<std::complex<float>>& spectrum, float gain, std::size_t firstBin,
                             std::size_t endBin) {
    if (firstBin > endBin || endBin > spectrum.size()) {
        throw COMMON::VmsException("Band range outside the spectrum", kSource, __LINE__, "bandPower");
    }
    std::vector<float> power(endBin - firstBin);
    for (std::size_t k = firstBin; k < endBin; ++k) {
        const float magnitude = std::hypot(spectrum[k].real(), spectrum[k].imag()) * gain;
        power[k - firstBin] = magnitude * magnitude;
    }
    return power;
}

// Low bins stay single and each higher octave uses groups twice as wide. For 16 bins at rate 2 the
// period is 8: bins 0 to 3 stay, 4 to 7 form two pairs, 8 to 15 two groups of four, which leaves 8
// bands.
void compressBands(std::vector<float>& values, int rate) {
    checkBandRate(rate, "compressBands");
    if (rate == 0) {
        return;
    }
    const std::size_t n = values.size();
    const std::size_t period = std::size_t{1} << (rate + 1);
    if (n % period != 0) {
        throw COMMON::VmsException("Band count does not fit the compression rate", kSource, __LINE__, "compressBands");
    }
    // The single bins stay; every group sum is written at or before its own first
    // bin, so no bin is overwritten before it is summed. The size check above makes
    // the last group end exactly at the last bin.
    const std::size_t singles = 2 * n / period;
    std::size_t out = singles;
    std::size_t start = singles;
    std::size_t width = 2;
    std::size_t octaveStart = singles;
    while (start < n) {
        if (start == 2 * octaveStart) {
            width *= 2;
            octaveStart = start;
        }
        const std::size_t end = start + width;
        float sum = 0.0f;
        for (std::size_t k = start; k < end; ++k) {
            sum += values[k];
        }
        values[out++] = sum;
        start += width;
    }
    values.resize(out);
}

// Each band value is copied to all bins of its group, not divided among them. For 8 bands at rate
// 2, bands 7 and 6 fill bins 12 to 15 and 8 to 11, bands 5 and 4 fill the pairs below, and the
// loop ends when target meets source, as the single bins are already in place.
void expandBands(std::vector<float>& values, int rate) {
    checkBandRate(rate, "expandBands");
    if (rate == 0) {
        return;
    }
    const std::size_t bands = values.size();
    const std::size_t groups = static_cast<std::size_t>(rate) + 2;
    if (bands % groups != 0) {
        throw COMMON::VmsException("Band count does not fit the compression rate", kSource, __LINE__, "expandBands");
    }
    const std::size_t n = bands * (std::size_t{1} << (rate + 1)) / groups;
    values.resize(n);
    // Without this return, bands - 1 would wrap to the largest size.
    if (bands == 0) {
        return;
    }
    // Filled from the top down, so every band value is read before a wider band
    // above it is written over its position.
    std::size_t source = bands - 1;
    std::size_t width = std::size_t{1} << rate;
    std::size_t span = n;
    std::size_t target = n - 1;
    while (target > source) {
        while (width > 1 && target < span / 2) {
            width /= 2;
            span /= 2;
        }
        const float value = values[source];
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(target + 1 - width),
                  values.begin() + static_cast<std::ptrdiff_t>(target + 1), value);
        target -= width;
        --source;
    }
}

// A positive eps keeps the logarithm of an empty band finite.
void logSpectrum(std::vector<float>& values, float eps) {
    for (float& v : values) {
        v = std::log(v + eps);
    }
}

// The parameters repeat through the unread values: with three bands, value 4 uses entry 1. The
// history must therefore start at a band boundary. With nothing unread no remainder is taken, so
// empty parameters are accepted then.
std::vector<float> normalizeFeatures(const SampleFifo& fifo, const std::vector<float>& mean,
                                     const std::vector<float>& deviation) {
    const std::size_t count = fifo.unreadCount();
    if (count > 0 && (mean.empty() || deviation.empty())) {
        throw COMMON::VmsException("Empty normalization parameters", kSource, __LINE__, "normalizeFeatures");
    }
    const float* values = fifo.readPointer();
    std::vector<float> features(count);
    for (std::size_t i = 0; i < count; ++i) {
        features[i] = (values[i] - mean[i % mean.size()]) / deviation[i % deviation.size()];
    }
    return features;
}

}  // namespace NIVRA::Audio
