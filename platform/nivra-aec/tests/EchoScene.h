#pragma once
// Generated material for echo-cancellation tests and the echo benchmark: speech-like
// signals (voiced syllables with moving pitch and formants, fricative bursts,
// pauses), a room that returns the far end to the microphone after a delay with a
// decaying tail, and the benchmark's calls and far-end delivery.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <kiss_fftr.h>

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

// Overlap-add convolution by transform: rooms at 48 kHz are too long for the direct form.
inline std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    std::size_t fft = 2;
    while (fft < 2 * h.size()) {
        fft *= 2;
    }
    const std::size_t block = fft - h.size() + 1;
    kiss_fftr_cfg forward = kiss_fftr_alloc(static_cast<int>(fft), 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(static_cast<int>(fft), 1, nullptr, nullptr);
    std::vector<float> time(fft, 0.0f);
    std::vector<kiss_fft_cpx> room(fft / 2 + 1);
    std::vector<kiss_fft_cpx> spectrum(fft / 2 + 1);
    std::copy(h.begin(), h.end(), time.begin());
    kiss_fftr(forward, time.data(), room.data());
    std::vector<float> y(x.size() + fft, 0.0f);
    for (std::size_t start = 0; start < x.size(); start += block) {
        std::fill(time.begin(), time.end(), 0.0f);
        const std::size_t n = std::min(block, x.size() - start);
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(start), n, time.begin());
        kiss_fftr(forward, time.data(), spectrum.data());
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            const kiss_fft_cpx a = spectrum[k];
            const kiss_fft_cpx b = room[k];
            spectrum[k] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
        }
        kiss_fftri(inverse, spectrum.data(), time.data());
        for (std::size_t i = 0; i < fft; ++i) {
            y[start + i] += time[i] / static_cast<float>(fft);
        }
    }
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
    y.resize(x.size());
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

// A call as the echo benchmark plays it: the far end (speech-like or steady
// pink-ish noise) comes back through a room after delayMs with an RT60 of 200 ms,
// 6 dB below the far end; near-end noise 40 dB below the echo; near-end speech as
// loud as the echo in the double-talk stretches that fall inside the call.
enum class FarEnd { Speech, Noise };

constexpr double kDoubleTalk[][2] = {{10.0, 16.0}, {44.0, 50.0}};

struct Call {
    std::vector<float> far;
    std::vector<float> near;  // near-end speech alone
    std::vector<float> mic;   // echo + near-end speech + noise
};

inline Call makeCall(int rate, float delayMs, FarEnd kind, unsigned seed, double seconds = 60.0) {
    constexpr float kEchoLossDb = 6.0f;
    constexpr float kNoiseBelowEchoDb = 40.0f;
    constexpr float kRt60Ms = 200.0f;
    const auto total = static_cast<std::size_t>(seconds * rate);
    Call call;
    if (kind == FarEnd::Speech) {
        call.far = speechLike(total, rate, seed, 120.0f);
    } else {
        std::mt19937 rng(seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        call.far.resize(total);
        float state = 0.0f;
        for (float& v : call.far) {
            state = 0.9f * state + gauss(rng);
            v = 0.03f * state;
        }
    }
    const auto echo = convolve(call.far, roomResponse(rate, delayMs, kRt60Ms, kEchoLossDb, seed + 7));
    const double echoRms = std::sqrt(energy(echo, 0, total) / static_cast<double>(total));
    const auto talker = speechLike(total, rate, seed + 100, 210.0f);
    const double talkerRms = std::sqrt(energy(talker, 0, total) / static_cast<double>(total));
    call.near.assign(total, 0.0f);
    for (const auto& span : kDoubleTalk) {
        const auto end = std::min(total, static_cast<std::size_t>(span[1] * rate));
        for (auto i = static_cast<std::size_t>(span[0] * rate); i < end; ++i) {
            call.near[i] = static_cast<float>(talker[i] * echoRms / talkerRms);
        }
    }
    std::mt19937 rng(seed + 13);
    const double noiseRms = echoRms * std::pow(10.0, -kNoiseBelowEchoDb / 20.0);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(noiseRms));
    call.mic.resize(total);
    for (std::size_t i = 0; i < total; ++i) {
        call.mic[i] = echo[i] + call.near[i] + gauss(rng);
    }
    return call;
}

// When each far-end chunk is delivered: its own tick moved by up to jitter ticks
// either way, never before the one ahead of it; and in each tick whether the far
// end comes before or after the near end.
struct Schedule {
    std::vector<std::size_t> farTick;
    std::vector<bool> farFirst;
};

inline Schedule makeSchedule(std::size_t chunks, int jitter, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> offset(-jitter, jitter);
    std::bernoulli_distribution coin(0.5);
    Schedule schedule;
    std::size_t last = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
        const auto tick = static_cast<std::size_t>(std::max<long>(0, static_cast<long>(k) + offset(rng)));
        last = std::max(last, tick);
        schedule.farTick.push_back(last);
        schedule.farFirst.push_back(coin(rng));
    }
    return schedule;
}

// Runs the call tick by tick; deliverFar(k) and processNear(n) do one chunk each.
template <typename DeliverFar, typename ProcessNear>
void drive(std::size_t chunks, const Schedule& schedule, DeliverFar deliverFar, ProcessNear processNear) {
    std::size_t nextFar = 0;
    for (std::size_t tick = 0; tick < chunks; ++tick) {
        const auto releaseFar = [&] {
            while (nextFar < chunks && schedule.farTick[nextFar] <= tick) {
                deliverFar(nextFar++);
            }
        };
        if (schedule.farFirst[tick]) {
            releaseFar();
            processNear(tick);
        } else {
            processNear(tick);
            releaseFar();
        }
    }
}

}  // namespace echo_scene
