// Cost of the signal-processing operations on the audio path, at the sizes the noise
// canceller and the speech features use. Each benchmark also reports its real-time
// factor ("rtf"): processing time over the duration of the audio it handled, so that
// runs on a loaded machine stay comparable.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "nivra-dsp/EnergyGate.h"
#include "nivra-dsp/FFT.h"
#include "nivra-dsp/Resampler.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"

namespace {

std::vector<float> sine(std::size_t n, double rate) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    }
    return x;
}

void reportRealTimeFactor(benchmark::State& state, double secondsPerIteration) {
    state.counters["rtf"] = benchmark::Counter(
        secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One frame of the noise canceller: 512-point forward and back (a 32 ms frame at 16 kHz,
// advanced by 10 ms).
void BM_Fft512ForwardBackward(benchmark::State& state) {
    NIVRA::DSP::FFT fft(512);
    const std::vector<float> frame = sine(512, 16000.0);
    std::vector<std::complex<float>> bins;
    std::vector<float> back;
    for (auto _ : state) {
        fft.computeForward(frame, bins);
        fft.computeBackward(bins, back);
        benchmark::DoNotOptimize(back.data());
    }
    reportRealTimeFactor(state, 0.010);
}
BENCHMARK(BM_Fft512ForwardBackward);

// One second of 16 kHz audio through the speech features' STFT: 512-point frames, 25 ms
// Hann window, 10 ms hop.
void BM_Stft16kOneSecond(benchmark::State& state) {
    NIVRA::DSP::StftConfig config;
    config.fftSize = 512;
    config.hopLength = 160.0f;
    config.windowLength = 400.0f;
    config.window.resize(400);
    NIVRA::DSP::hannWindow(config.window);
    NIVRA::DSP::Stft stft(config);
    const std::vector<float> signal = sine(16000, 16000.0);
    std::vector<float> out;
    for (auto _ : state) {
        stft.process(signal, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTimeFactor(state, 1.0);
}
BENCHMARK(BM_Stft16kOneSecond);

// A 10 ms frame resampled between the stream's rate and the working rate.
void BM_Resample10ms(benchmark::State& state) {
    const auto inputRate = static_cast<std::uint64_t>(state.range(0));
    const auto outputRate = static_cast<std::uint64_t>(state.range(1));
    NIVRA::DSP::Resampler resampler(inputRate, outputRate, NIVRA::DSP::ResamplerChannels::Mono,
                                    NIVRA::DSP::ResamplerQuality::Medium);
    const std::vector<float> frame = sine(inputRate / 100, static_cast<double>(inputRate));
    std::vector<float> out;
    for (auto _ : state) {
        resampler.resample(frame, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTimeFactor(state, 0.010);
}
BENCHMARK(BM_Resample10ms)->Args({48000, 16000})->Args({16000, 48000})->Args({44100, 16000});

// The voice-activity gate on a 10 ms frame at 16 kHz.
void BM_EnergyGate10ms(benchmark::State& state) {
    NIVRA::DSP::EnergyGate gate(5, 500, 1e-4f);
    std::vector<float> frame = sine(160, 16000.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gate.update(frame));
        gate.applyGain(frame);
    }
    reportRealTimeFactor(state, 0.010);
}
BENCHMARK(BM_EnergyGate10ms);

}  // namespace
