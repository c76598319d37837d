#include "RateConverter.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace NIVRA::Bench {

namespace {

// Half the filter length in 16 kHz samples; 32 gives a transition band of about 600 Hz
// and more than 70 dB of stop-band attenuation with the Blackman window.
constexpr int kHalfTaps = 32 * 3;
// Cut-off at 48 kHz, a little below the 8 kHz limit of the 16 kHz signal.
constexpr double kCutoffHz = 7600.0;
constexpr double kHighRate = 48000.0;

// Windowed-sinc low-pass of unit gain at DC, 2 * kHalfTaps + 1 taps, centred on kHalfTaps.
const std::vector<double>& lowPass() {
    static const std::vector<double> taps = [] {
        std::vector<double> h(2 * kHalfTaps + 1);
        const double fc = kCutoffHz / kHighRate;
        double sum = 0.0;
        for (int k = -kHalfTaps; k <= kHalfTaps; ++k) {
            const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
            const double phase = std::numbers::pi * (k + kHalfTaps) / kHalfTaps;
            const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
            h[static_cast<std::size_t>(k + kHalfTaps)] = sinc * window;
            sum += sinc * window;
        }
        for (double& v : h) {
            v /= sum;
        }
        return h;
    }();
    return taps;
}

}  // namespace

std::vector<float> upsample3(std::span<const float> x) {
    const std::vector<double>& h = lowPass();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size()) * 3;
    std::vector<float> y(static_cast<std::size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        // Only every third sample of the zero-stuffed input is non-zero.
        double sum = 0.0;
        for (std::ptrdiff_t k = -kHalfTaps; k <= kHalfTaps; ++k) {
            const std::ptrdiff_t j = i - k;
            if (j < 0 || j >= n || j % 3 != 0) {
                continue;
            }
            sum += h[static_cast<std::size_t>(k + kHalfTaps)] * x[static_cast<std::size_t>(j / 3)];
        }
        y[static_cast<std::size_t>(i)] = static_cast<float>(3.0 * sum);
    }
    return y;
}

std::vector<float> downsample3(std::span<const float> x) {
    const std::vector<double>& h = lowPass();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> y(x.size() / 3);
    for (std::ptrdiff_t m = 0; m < static_cast<std::ptrdiff_t>(y.size()); ++m) {
        double sum = 0.0;
        for (std::ptrdiff_t k = -kHalfTaps; k <= kHalfTaps; ++k) {
            const std::ptrdiff_t j = 3 * m - k;
            if (j >= 0 && j < n) {
                sum += h[static_cast<std::size_t>(k + kHalfTaps)] * x[static_cast<std::size_t>(j)];
            }
        }
        y[static_cast<std::size_t>(m)] = static_cast<float>(sum);
    }
    return y;
}

}  // namespace NIVRA::Bench
