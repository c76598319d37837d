#pragma once
// Generated material for echo-cancellation tests: speech-like signals (voiced
// syllables with moving pitch and formants, fricative bursts, pauses) and a room
// that returns the far end to the microphone after a delay with a decaying tail.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace echo_scene {

inline std::vector<float> speechLike(std::size_t samples, int rate, unsigned seed, float basePitchHz) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> out(samples, 0.0f);
    constexpr float kPi = 3.14159265358979f;
    std::size_t pos = static_cast<std::size_t>(0.05f * rate);
    while (pos < samples) {
        const auto length = static_cast<std::size_t>((0.12f + 0.2f * uni(rng)) * rate);
        const float f0Start = basePitchHz * (0.8f + 0.4f * uni(rng));
        const float f0End = f0Start * (0.8f + 0.4f * uni(rng));
        const float formants[3] = {300.0f + 500.0f * uni(rng), 900.0f + 1400.0f * uni(rng),
                                   2300.0f + 900.0f * uni(rng)};
        const bool fricative = uni(rng) < 0.25f;
        const float amplitude = 0.1f + 0.15f * uni(rng);
        float phase = 0.0f;
        float lowpass = 0.0f;
        for (std::size_t i = 0; i < length && pos + i < samples; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(length);
            const float envelope = std::sin(kPi * t);
            float value = 0.0f;
            if (fricative) {
                // High-passed noise: the difference from a running low-pass.
                const float noise = gauss(rng);
                lowpass += 0.3f * (noise - lowpass);
                value = 0.5f * (noise - lowpass);
            } else {
                const float f0 = f0Start + (f0End - f0Start) * t;
                phase += 2.0f * kPi * f0 / static_cast<float>(rate);
                for (int h = 1; f0 * static_cast<float>(h) < 0.45f * static_cast<float>(rate) && h < 40; ++h) {
                    const float f = f0 * static_cast<float>(h);
                    float weight = 0.0f;
                    for (float formant : formants) {
                        const float d = (f - formant) / 150.0f;
                        weight += std::exp(-0.5f * d * d);
                    }
                    value += (0.05f + weight) / static_cast<float>(h) * std::sin(phase * static_cast<float>(h));
                }
            }
            out[pos + i] = amplitude * envelope * value;
        }
        pos += length;
        // Gaps between syllables, now and then a longer pause.
        pos += static_cast<std::size_t>((uni(rng) < 0.15f ? 0.4f : 0.03f + 0.08f * uni(rng)) * rate);
    }
    const float peak = *std::max_element(out.begin(), out.end(), [](float a, float b) {
        return std::fabs(a) < std::fabs(b);
    });
    for (float& v : out) {
        v *= 0.5f / std::max(std::fabs(peak), 1e-6f);
    }
    return out;
}

// A direct path after delayMs, then a diffuse tail decaying by 60 dB in rt60Ms;
// scaled so that the echo's energy is lossDb below the far end's.
inline std::vector<float> roomResponse(int rate, float delayMs, float rt60Ms, float lossDb, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const auto delay = static_cast<std::size_t>(delayMs * static_cast<float>(rate) / 1000.0f);
    const auto tail = static_cast<std::size_t>(rt60Ms * static_cast<float>(rate) / 1000.0f);
    std::vector<float> h(delay + tail, 0.0f);
    h[delay] = 1.0f;
    const float decayPerSample = std::log(1000.0f) / static_cast<float>(tail);
    for (std::size_t k = 1; k < tail; ++k) {
        h[delay + k] = 0.3f * gauss(rng) * std::exp(-decayPerSample * static_cast<float>(k));
    }
    double energy = 0.0;
    for (float v : h) {
        energy += static_cast<double>(v) * v;
    }
    const auto scale = static_cast<float>(std::pow(10.0, -lossDb / 20.0) / std::sqrt(energy));
    for (float& v : h) {
        v *= scale;
    }
    return h;
}

inline std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t k = 0; k < h.size(); ++k) {
        if (h[k] == 0.0f) {
            continue;
        }
        for (std::size_t n = k; n < x.size(); ++n) {
            y[n] += h[k] * x[n - k];
        }
    }
    return y;
}

inline double energy(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum;
}

// Scale-invariant signal-to-distortion ratio of estimate against reference, in dB.
inline double siSdr(const std::vector<float>& reference, const std::vector<float>& estimate, std::size_t begin,
                    std::size_t end) {
    double dot = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        dot += static_cast<double>(reference[i]) * estimate[i];
    }
    const double alpha = dot / energy(reference, begin, end);
    double target = 0.0;
    double distortion = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s = alpha * reference[i];
        const double e = estimate[i] - s;
        target += s * s;
        distortion += e * e;
    }
    return 10.0 * std::log10(target / distortion);
}

}  // namespace echo_scene
