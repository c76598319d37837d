// The voice-activity classifier of the committed speech container, read from the container
// and run through the processor's Vad a second at a time as the processor hands it audio:
// it finds held-out speech (espeak-ng voices and a sentence that no training file has,
// spoken at test time) in generated noise, and leaves the noise alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioFileReader.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/Vad.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::ASR::Vad;

constexpr std::size_t kRate = 16000;
constexpr std::size_t kFrame = 240;
// A held-out sentence of the recipe's text.
constexpr const char* kSentence = "a shop where flowers and ornamental plants are sold";

bool haveEspeak() { return std::system("command -v espeak-ng >/dev/null 2>&1") == 0; }

std::vector<float> speak(const std::string& voice) {
    const fs::path wav = fs::temp_directory_path() / ("trained-vad-" + std::to_string(::getpid()) + ".wav");
    const std::string command = "espeak-ng -v " + voice + " -w '" + wav.string() + "' '" + kSentence + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    NIVRA::Clean::AudioFileReader reader(wav, kRate);
    std::vector<float> samples;
    float block[4096];
    while (const std::size_t n = reader.read(block, std::size(block))) {
        samples.insert(samples.end(), block, block + n);
    }
    fs::remove(wav);
    return samples;
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / static_cast<double>(x.empty() ? 1 : x.size()));
}

void scaleTo(std::vector<float>& x, double level) {
    const double gain = level / (rms(x) + 1e-12);
    for (float& v : x) {
        v = static_cast<float>(v * gain);
    }
}

// Generated noise of a kind, unit level.
std::vector<float> noise(const std::string& kind, std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> x(n);
    double b0 = 0, b1 = 0, b2 = 0, brown = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = white(random);
        double v = w;
        if (kind == "pink") {
            // Three one-pole sections approximating a 1/f spectrum.
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            v = b0 + b1 + b2 + w * 0.1848;
        } else if (kind == "brown") {
            brown = 0.998 * brown + 0.05 * w;
            v = brown;
        } else if (kind == "hum") {
            const double t = static_cast<double>(i) / kRate;
            v = 0.02 * w;
            for (int k = 1; k <= 8; ++k) {
                v += std::sin(2.0 * M_PI * 50.0 * k * t) / k;
            }
        }
        x[i] = static_cast<float>(v);
    }
    scaleTo(x, 1.0);
    return x;
}

// The decisions of the container's classifier for the whole signal, in the 16-bit scale and
// in the processor's one-second calls.
std::vector<std::int16_t> decide(const std::vector<float>& signal) {
    NIVRA::ASR::AsrConfig config;
    config.modelPath = fs::path(TRAINED_ASR_MODEL).wstring();
    config.enableVad = true;
    NIVRA::ASR::AsrConfigReader reader(config);
    reader.read();
    NIVRA::ASR::VadCfg cfg = reader.getFpConfig().vad;
    cfg.sampleRate = static_cast<std::int32_t>(kRate);
    cfg.frameDurationMs = 15;
    Vad vad(cfg, reader.getVadInferConfig());
    std::vector<std::int16_t> decisions;
    for (std::size_t start = 0; start < signal.size(); start += kRate) {
        std::vector<float> chunk(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                 signal.begin() + static_cast<std::ptrdiff_t>(std::min(start + kRate, signal.size())));
        for (float& v : chunk) {
            v *= 32768.0f;
        }
        const std::vector<std::int16_t> d = vad.process(chunk);
        decisions.insert(decisions.end(), d.begin(), d.end());
    }
    return decisions;
}

// Per decision frame, whether the clean speech in it is within 30 dB of its loudest frame.
// The frames of each second start at the second: its last 160 samples have no decision.
std::vector<bool> speechFrames(const std::vector<float>& clean) {
    std::vector<double> energy;
    for (std::size_t start = 0; start < clean.size(); start += kRate) {
        const std::size_t frames = (std::min(start + kRate, clean.size()) - start) / kFrame;
        for (std::size_t f = 0; f < frames; ++f) {
            double e = 0.0;
            for (std::size_t i = start + f * kFrame; i < start + (f + 1) * kFrame; ++i) {
                e += static_cast<double>(clean[i]) * clean[i];
            }
            energy.push_back(e);
        }
    }
    const double loudest = *std::max_element(energy.begin(), energy.end());
    std::vector<bool> speech(energy.size());
    for (std::size_t f = 0; f < energy.size(); ++f) {
        speech[f] = energy[f] > loudest * 1e-3;
    }
    return speech;
}

struct Scene {
    const char* voice;
    const char* noise;
    double snrDb;
};

TEST(TrainedVadTest, FindsHeldOutSpeechInNoiseAndLeavesTheNoiseAlone) {
    if (!fs::exists(TRAINED_ASR_MODEL)) {
        GTEST_SKIP() << "no trained container at " << TRAINED_ASR_MODEL;
    }
    if (!haveEspeak()) {
        GTEST_SKIP() << "espeak-ng is not installed, so there is no speech";
    }
    const Scene scenes[] = {{"en-gb-x-gbclan+croak", "pink", 10.0}, {"en-gb+linda", "hum", 10.0},
                            {"en-gb+linda", "white", 20.0}, {"en-gb-x-gbclan+croak", "brown", 5.0}};
    unsigned seed = 7;
    for (const Scene& s : scenes) {
        SCOPED_TRACE(std::string(s.voice) + " in " + s.noise);
        std::vector<float> voice = speak(s.voice);
        ASSERT_GT(voice.size(), kRate);
        scaleTo(voice, 0.05);  // about -26 dB of full scale
        // Two seconds of noise alone on each side of the sentence.
        std::vector<float> clean(2 * kRate, 0.0f);
        clean.insert(clean.end(), voice.begin(), voice.end());
        clean.resize(clean.size() + 2 * kRate, 0.0f);
        const std::vector<float> n = noise(s.noise, clean.size(), seed++);
        const double noiseLevel = 0.05 / std::pow(10.0, s.snrDb / 20.0);
        std::vector<float> mixture(clean.size());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            mixture[i] = clean[i] + static_cast<float>(noiseLevel * n[i]);
        }

        const std::vector<std::int16_t> d = decide(mixture);
        const std::vector<bool> speech = speechFrames(clean);
        ASSERT_EQ(d.size(), speech.size());
        // Noise frames more than 300 ms (20 frames) from any speech: the smoothing widens
        // speech by 150 ms.
        std::size_t speechCount = 0, found = 0, noiseCount = 0, falseAlarms = 0;
        for (std::size_t f = 0; f < d.size(); ++f) {
            bool near = false;
            for (std::size_t g = f > 20 ? f - 20 : 0; g < std::min(d.size(), f + 21); ++g) {
                near = near || speech[g];
            }
            if (speech[f]) {
                ++speechCount;
                found += d[f] != 0;
            } else if (!near) {
                ++noiseCount;
                falseAlarms += d[f] != 0;
            }
        }
        ASSERT_GT(noiseCount, 200u);
        const double foundShare = static_cast<double>(found) / static_cast<double>(speechCount);
        const double falseShare = static_cast<double>(falseAlarms) / static_cast<double>(noiseCount);
        EXPECT_GT(foundShare, 0.9);
        EXPECT_LT(falseShare, 0.1);

        // The same noise alone, loud: no speech at all in most frames.
        std::vector<float> loud = n;
        scaleTo(loud, 0.05);
        const std::vector<std::int16_t> alone = decide(loud);
        std::size_t called = 0;
        for (const std::int16_t v : alone) {
            called += v != 0;
        }
        const double aloneShare = static_cast<double>(called) / static_cast<double>(alone.size());
        EXPECT_LT(aloneShare, 0.1);
        std::printf("%s in %s at %.0f dB: speech found %.3f, noise called speech %.3f beside it, %.3f alone\n",
                    s.voice, s.noise, s.snrDb, foundShare, falseShare, aloneShare);
    }
}

}  // namespace
