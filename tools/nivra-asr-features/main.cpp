// nivra-asr-features: the speech processor's log-mel features of an audio file.
//
//   nivra-asr-features in.wav [--npy out.npy] [--vad container]
//
// Reads a file of any rate and channel count (WAV, FLAC or MP3), mixes it to mono at
// the acoustic model's 16 kHz, computes the features as the speech processor does
// (loudness normalised, 80 bands of 25 ms windows every 10 ms, normalised per band),
// prints their shape and the statistics of the valid frames, and with --npy writes
// the matrix {1, bands, frames} as float32 .npy. With --vad, the voice-activity detector
// of a speech container decides each 15 ms of the file: one character per frame, 1 for
// speech and 0 for silence. Errors are one line on stderr and exit
// code 1, 2 for a wrong command line; the .npy file is put in place only when complete.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-asr-processor/Vad.h"
#include "nivra-dsp/Stft.h"
#include "nivra-dsp/WindowFunctions.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::ASR;

constexpr const char* kUsage = "usage: nivra-asr-features in.wav [--npy out.npy] [--vad container]\n";
constexpr std::int32_t kSampleRate = 16000;

using NIVRA::Tools::UsageError;

struct Options {
    fs::path input;
    std::optional<fs::path> npy;
    std::optional<fs::path> vad;
};

Options parse(const std::vector<std::string>& arguments) {
    Options options;
    bool haveInput = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--npy") {
            if (i + 1 == arguments.size())
                throw UsageError("--npy needs a file name");
            options.npy = arguments[++i];
        } else if (a == "--vad") {
            if (i + 1 == arguments.size())
                throw UsageError("--vad needs a speech container");
            options.vad = arguments[++i];
        } else if (a.rfind("--", 0) == 0) {
            throw UsageError("unknown option " + a);
        } else if (haveInput) {
            throw UsageError("more than one input file");
        } else {
            options.input = a;
            haveInput = true;
        }
    }
    if (!haveInput)
        throw UsageError("no input file");
    return options;
}

// The acoustic model's front end.
AudioModelCfg audioModel() {
    AudioModelCfg cfg{};
    cfg.windowSize = 0.025f;
    cfg.windowStride = 0.01f;
    cfg.nFft = 512;
    cfg.sampleRate = kSampleRate;
    cfg.log = true;
    return cfg;
}

MfccCfg mfcc() {
    MfccCfg cfg{};
    cfg.sampleRate = kSampleRate;
    cfg.windowSize = 0.025f;
    cfg.windowStride = 0.01f;
    cfg.nWindowSize = 400.0f;
    cfg.nWindowStride = 160.0f;
    cfg.window.resize(400);
    NIVRA::DSP::hannWindow(cfg.window);
    cfg.nFft = 512;
    cfg.lowFreq = 0.0f;
    cfg.highFreq = kSampleRate / 2;
    cfg.nMels = 80;
    cfg.preemph = 0.97f;
    cfg.center = true;
    cfg.magPower = 2.0f;
    cfg.logZeroGuardValue = 0x1p-24f;
    cfg.power = 2.0f;
    cfg.winLength = 400.0f;
    cfg.hopLength = 160.0f;
    cfg.normalization = "per_feature";
    cfg.padTo = 16;
    cfg.padValue = 0.0f;
    return cfg;
}

void writeNpy(const fs::path& path, const FloatTensor& features) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (";
    for (const std::uint64_t d : features.dimensions)
        header += std::to_string(d) + ", ";
    header.resize(header.size() - 2);
    header += "), }";
    // Magic, version and length take 10 bytes; the header ends in a line feed and pads
    // the whole preamble to a multiple of 64.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out.write("\x93NUMPY\x01\x00", 8);
        out.put(static_cast<char>(header.size() & 0xff));
        out.put(static_cast<char>(header.size() >> 8));
        out << header;
        out.write(reinterpret_cast<const char*>(features.data.data()),
                  static_cast<std::streamsize>(features.data.size() * sizeof(float)));
        if (!out.flush()) {
            out.close();
            fs::remove(partial);
            throw std::runtime_error("cannot write '" + path.string() + "'");
        }
    }
    fs::rename(partial, path);
}

int run(const Options& options) {
    const auto format = NIVRA::Clean::AudioFileReader::probe(options.input);
    std::vector<float> samples = NIVRA::Clean::AudioFileReader::readAll(options.input, kSampleRate);
    // The detector takes the samples on the 16-bit scale.
    std::vector<float> scaled(samples.size());
    std::transform(samples.begin(), samples.end(), scaled.begin(), [](float x) { return x * 32768.0F; });
    std::printf("%s: %u Hz, %u channel%s, %.2f s\n", options.input.string().c_str(), format.sampleRate, format.channels,
                format.channels == 1 ? "" : "s", static_cast<double>(samples.size()) / kSampleRate);

    const AudioModelCfg audio = audioModel();
    const MfccCfg mel = mfcc();
    FloatTensor features{std::move(samples), {}};
    features.dimensions = {1, features.data.size()};
    const auto stft = makeMelStft(mel);
    const std::uint64_t valid = computeMelFeatures(true, audio, mel, *stft, features);
    const std::uint64_t bands = features.dimensions[1];
    const std::uint64_t frames = features.dimensions[2];
    std::printf("features: %llu x %llu x %llu, %llu valid frames at %d Hz\n",
                static_cast<unsigned long long>(features.dimensions[0]), static_cast<unsigned long long>(bands),
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(valid), kSampleRate);

    double sum = 0.0, squares = 0.0;
    float low = INFINITY, high = -INFINITY;
    for (std::uint64_t m = 0; m < bands; ++m) {
        for (std::uint64_t t = 0; t < valid; ++t) {
            const float v = features.data[m * frames + t];
            sum += v;
            squares += static_cast<double>(v) * v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const double count = static_cast<double>(bands * valid);
    const double mean = count > 0 ? sum / count : 0.0;
    const double deviation = count > 0 ? std::sqrt(std::max(0.0, squares / count - mean * mean)) : 0.0;
    if (count > 0) {
        std::printf("valid values: min %.4f, max %.4f, mean %.4f, std %.4f\n", low, high, mean, deviation);
    }
    if (options.npy) {
        writeNpy(*options.npy, features);
        std::printf("wrote %s\n", options.npy->string().c_str());
    }
    if (options.vad) {
        AsrConfig config;
        config.modelPath = options.vad->wstring();
        config.enableVad = true;
        AsrConfigReader reader(config);
        reader.read();
        VadCfg vadConfig = reader.getFpConfig().vad;
        vadConfig.sampleRate = kSampleRate;
        vadConfig.frameDurationMs = 15;
        Vad vad(vadConfig, reader.getVadInferConfig());
        const std::vector<std::int16_t> decisions = vad.process(scaled);
        std::string line;
        for (const std::int16_t d : decisions)
            line += d != 0 ? '1' : '0';
        std::printf("voice activity: %zu frames of 15 ms, %zu speech\n%s\n", decisions.size(),
                    static_cast<std::size_t>(std::count(line.begin(), line.end(), '1')), line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool(
        "nivra-asr-features", [&] { return run(parse(std::vector<std::string>(argv + 1, argv + argc))); }, kUsage);
}
