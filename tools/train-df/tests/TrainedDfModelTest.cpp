#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioFileReader.h"
#include "WavFileWriter.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::Clean::AudioFileReader;
using NIVRA::Clean::WavFileWriter;

constexpr std::uint32_t kRate = 16000;
// The engine's delay is one hop (160 samples at 16 kHz); the search allows for more.
constexpr std::size_t kMaxLag = 640;

std::vector<float> readAll(const fs::path& path) {
    AudioFileReader reader(path, kRate);
    std::vector<float> samples;
    float block[4096];
    while (const std::size_t n = reader.read(block, std::size(block))) {
        samples.insert(samples.end(), block, block + n);
    }
    return samples;
}

void writeAll(const fs::path& path, const std::vector<float>& samples) {
    WavFileWriter writer(path, kRate);
    writer.write(samples.data(), samples.size());
    writer.commit();
}

double dot(const float* a, const float* b, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(a[i]) * b[i];
    }
    return sum;
}

// Scale-invariant signal-to-distortion ratio of estimate against reference, in dB.
double siSdr(const std::vector<float>& reference, const float* estimate) {
    const std::size_t n = reference.size();
    const double alpha = dot(estimate, reference.data(), n) / dot(reference.data(), reference.data(), n);
    double target = 0.0, error = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = alpha * reference[i];
        target += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return 10.0 * std::log10(target / error);
}

// Spoken English in white noise at 5 dB, cleaned by the program with the trained
// deep-filtering container: the output keeps the input's length, is much closer to the
// speech than the mixture was, and keeps the speech's level. The committed model gains
// about 6 dB and loses about 0.4 dB of speech level here; the bounds leave room for the
// rounding of other builds but not for a network that runs wrongly.
TEST(TrainedDfModelTest, CleansNoisySpeechAndKeepsItsLevel) {
    if (!fs::exists(NIVRA_CLEAN_SPEECH)) {
        GTEST_SKIP() << "no spoken example (espeak-ng was not found at configure time)";
    }
    std::vector<float> clean = readAll(NIVRA_CLEAN_SPEECH);
    ASSERT_GT(clean.size(), kRate);
    const double rms = std::sqrt(dot(clean.data(), clean.data(), clean.size()) / static_cast<double>(clean.size()));
    std::mt19937 random(20241219);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const double target = 0.05;  // about -26 dB of full scale
    const double noiseRms = target / std::pow(10.0, 5.0 / 20.0);
    std::vector<float> mix(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        clean[i] = static_cast<float>(clean[i] * target / rms);
        mix[i] = clean[i] + static_cast<float>(noiseRms) * noise(random);
    }

    const fs::path dir = fs::temp_directory_path() / ("train-df-e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeAll(dir / "mix.wav", mix);
    // The input as the program reads it (16-bit).
    mix = readAll(dir / "mix.wav");
    const std::string command = std::string("'") + NIVRA_CLEAN_PATH + "' '" + (dir / "mix.wav").string() + "' '" +
                                (dir / "cleaned.wav").string() + "' --model '" + TRAINED_DF_MODEL + "'";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command;
    const std::vector<float> cleaned = readAll(dir / "cleaned.wav");
    fs::remove_all(dir);
    ASSERT_EQ(cleaned.size(), mix.size());

    // The output's delay: the lag at which it best matches the speech.
    std::vector<float> padded = cleaned;
    padded.resize(cleaned.size() + kMaxLag, 0.0f);
    const std::size_t n = clean.size();
    std::size_t lag = 0;
    double best = -1e300;
    for (std::size_t l = 0; l <= kMaxLag; ++l) {
        const double score = dot(padded.data() + l, clean.data(), n) / std::sqrt(dot(padded.data() + l, padded.data() + l, n) + 1e-12);
        if (score > best) {
            best = score;
            lag = l;
        }
    }
    const double improvement = siSdr(clean, padded.data() + lag) - siSdr(clean, mix.data());
    const double gainDb = 20.0 * std::log10(dot(padded.data() + lag, clean.data(), n) / dot(clean.data(), clean.data(), n));
    EXPECT_GT(improvement, 4.0) << "lag " << lag;
    EXPECT_GT(gainDb, -2.0) << "lag " << lag;
}

}  // namespace
