#include "ExampleSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "AudioFileReader.h"
#include "WavFileWriter.h"

namespace NIVRA::Clean {

namespace {

constexpr std::uint32_t kSeed = 20240611;
constexpr double kLeadSeconds = 1.0;
constexpr double kTailSeconds = 0.5;
// Noise power against the speech's, in dB.
constexpr double kNoiseDb = -10.0;
// The hum's share of the noise power.
constexpr double kHumShare = 0.3;
constexpr double kHumHz = 100.0;
// Speech is scaled to this peak, leaving room for the noise.
constexpr float kSpeechPeak = 0.5f;

double meanSquare(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return x.empty() ? 0.0 : sum / static_cast<double>(x.size());
}

// Pink noise from white noise through three one-pole filters whose sum falls by
// about 3 dB an octave across the audio band.
std::vector<float> pinkNoise(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<float> out(count);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (float& x : out) {
        // The engine's raw output, so that the values do not depend on the library's
        // distributions.
        const double white = static_cast<double>(engine()) / 2147483648.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        x = static_cast<float>(b0 + b1 + b2 + white * 0.1848);
    }
    return out;
}

}  // namespace

std::vector<float> ExampleSignal::mix(const std::vector<float>& speech, std::uint32_t sampleRate) {
    const auto lead = static_cast<std::size_t>(kLeadSeconds * sampleRate);
    const auto tail = static_cast<std::size_t>(kTailSeconds * sampleRate);
    std::vector<float> signal(lead + speech.size() + tail, 0.0f);

    float peak = 0.0f;
    for (const float v : speech) {
        peak = std::max(peak, std::abs(v));
    }
    const float gain = peak > 0.0f ? kSpeechPeak / peak : 0.0f;
    std::vector<float> scaled(speech.size());
    for (std::size_t i = 0; i < speech.size(); ++i) {
        scaled[i] = speech[i] * gain;
        signal[lead + i] = scaled[i];
    }
    // Silent or missing speech still gets the noise of quiet speech.
    const double speechPower = std::max(meanSquare(scaled), 1e-4);
    const double noisePower = speechPower * std::pow(10.0, kNoiseDb / 10.0);

    std::vector<float> pink = pinkNoise(signal.size(), kSeed);
    const double pinkGain = std::sqrt(noisePower * (1.0 - kHumShare) / std::max(meanSquare(pink), 1e-12));
    // Three harmonics of equal power, kHumShare of the noise together.
    const double humAmplitude = std::sqrt(2.0 * noisePower * kHumShare / 3.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double hum = 0.0;
        for (int h = 1; h <= 3; ++h) {
            hum += std::sin(2.0 * std::numbers::pi * kHumHz * h * t);
        }
        signal[i] += static_cast<float>(pink[i] * pinkGain + humAmplitude * hum);
    }
    return signal;
}

void ExampleSignal::write(const std::filesystem::path& speech, const std::filesystem::path& output) {
    const AudioFileReader::Format format = AudioFileReader::probe(speech);
    AudioFileReader reader(speech, format.sampleRate);
    std::vector<float> samples;
    std::vector<float> block(4096);
    while (const std::size_t n = reader.read(block.data(), block.size())) {
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const std::vector<float> noisy = mix(samples, format.sampleRate);
    WavFileWriter writer(output, format.sampleRate);
    writer.write(noisy.data(), noisy.size());
    writer.commit();
}

}  // namespace NIVRA::Clean
