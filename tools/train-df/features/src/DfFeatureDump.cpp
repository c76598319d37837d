/*
 * Turns pairs of clean and mixed recordings into rows of network inputs and spectra, and writes
 * them as one binary file. The configuration from configOf supplies the window length that
 * addUtterance relies on; fromManifest reads the recordings and calls addUtterance for each pair,
 * and write stores the collected set. The vectors of a set grow together, one row per window, so
 * row k of each belongs to the same window.
 */
#include "DfFeatureDump.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "PcmWavReader.h"
#include "nivra-nc-processor/DfConfigLoader.h"
#include "nivra-nc-processor/DfPreprocessor.h"

namespace NIVRA::TrainDf {

namespace {

namespace NC = Audio::NoiseCancellation;

// Eight separate characters rather than a string literal, so that sizeof gives 8 with no
// terminating zero.
constexpr char kMagic[8] = {'D', 'F', 'F', 'E', 'A', 'T', '0', '1'};

// Writes the bytes of the value as they lie in memory, so the argument's type fixes the field's
// width and the host fixes the byte order.
template <typename T>
void put(std::ofstream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
void putAll(std::ofstream& out, const std::vector<T>& values) {
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

}  // namespace

NC::DfConfig DfFeatureDump::configOf(const std::filesystem::path& container) {
    NC::DfConfigLoader loader(container.wstring());
    loader.readFpConfig();
    NC::DfConfig config = loader.getConfig();
    NC::DfConfigLoader::validate(config);
    // The length in samples: 16000 Hz and 20 ms give 16000 * 20 / 1000 = 320.
    const std::uint64_t frame = config.general.workingSampleRate * config.general.workingFrameDuration / 1000;
    config.preprocessing.frameLength = frame;
    config.postprocessing.frameLength = frame;
    return config;
}

// Both checks come before any row is appended, so a rejected pair adds nothing to the set. The two
// pre-processors are created anew in each call, which keeps the state of one utterance out of the
// next.
void DfFeatureDump::addUtterance(const NC::DfConfig& config, const std::vector<float>& clean,
                                 const std::vector<float>& mixture, DfFeatureSet& set) {
    if (clean.size() != mixture.size()) {
        throw std::invalid_argument("the clean signal and the mixture differ in length");
    }
    const std::size_t window = config.preprocessing.frameLength;
    const std::size_t step = config.general.step;
    const auto bins = static_cast<std::uint32_t>(window / 2 + 1);
    const auto complexBins = static_cast<std::uint32_t>(config.preprocessing.ndDf);
    // The first utterance fixes the sizes of the set. Each completed call adds an entry to
    // windows, even one with no full window, so later calls are compared.
    if (set.windows.empty()) {
        set.bins = bins;
        set.complexBins = complexBins;
    } else if (set.bins != bins || set.complexBins != complexBins) {
        throw std::invalid_argument("the utterances of one set must share their feature sizes");
    }
    NC::DfPreprocessor mixed(config.preprocessing);
    NC::DfPreprocessor speech(config.preprocessing);

    // The engine's input starts with a hop of zeros.
    std::vector<float> x(step, 0.0f);
    // The clean signal gets the same leading zeros, so that both windows at offset "at" cover the
    // same samples.
    std::vector<float> s(step, 0.0f);
    x.insert(x.end(), mixture.begin(), mixture.end());
    s.insert(s.end(), clean.begin(), clean.end());

    NC::DfFeatures m;
    NC::DfFeatures c;
    std::uint64_t windows = 0;
    // Only full windows count. With a window of 320, a step of 160 and 1700 samples, x holds 1860
    // and "at" runs from 0 to 1440: 10 windows, and the last 100 samples are left out. Adding
    // window to "at", rather than subtracting it from the size, avoids unsigned wrap-around for a
    // very short signal.
    for (std::size_t at = 0; at + window <= x.size(); at += step) {
        mixed.process(x.data() + at, m);
        speech.process(s.data() + at, c);
        set.specFeatures.insert(set.specFeatures.end(), m.specFeatures.begin(), m.specFeatures.end());
        set.complexFeatures.insert(set.complexFeatures.end(), m.complexFeatures.begin(), m.complexFeatures.end());
        set.mixture.insert(set.mixture.end(), m.spectrum.begin(), m.spectrum.end());
        set.clean.insert(set.clean.end(), c.spectrum.begin(), c.spectrum.end());
        ++windows;
    }
    set.windows.push_back(windows);
}

DfFeatureSet DfFeatureDump::fromManifest(const NC::DfConfig& config, const std::filesystem::path& manifest,
                                         std::size_t stride, std::size_t limit) {
    std::ifstream in(manifest);
    if (!in) {
        throw std::runtime_error("cannot read " + manifest.string());
    }
    // Held by value because the parsed document is a temporary that ends with this statement.
    const nlohmann::json items = nlohmann::json::parse(in).at("items");
    const std::filesystem::path root = manifest.parent_path();
    DfFeatureSet set;
    // A stride of 0 counts as 1, since the loop would otherwise never advance. Stride 3 and limit
    // 2 take items 0 and 3.
    for (std::size_t i = 0; i < items.size(); i += stride == 0 ? 1 : stride) {
        if (limit > 0 && set.windows.size() >= limit) {
            break;
        }
        const TrainNc::PcmWav clean = TrainNc::PcmWavReader::read(root / items[i].at("clean").get<std::string>());
        const TrainNc::PcmWav mix = TrainNc::PcmWavReader::read(root / items[i].at("mix").get<std::string>());
        for (const TrainNc::PcmWav* wav : {&clean, &mix}) {
            if (wav->sampleRate != config.general.workingSampleRate) {
                throw std::runtime_error("the data set's rate " + std::to_string(wav->sampleRate) +
                                         " Hz is not the model's working rate");
            }
        }
        addUtterance(config, clean.samples, mix.samples, set);
    }
    return set;
}

void DfFeatureDump::write(const DfFeatureSet& set, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kMagic, sizeof kMagic);
    put(out, set.bins);
    put(out, set.complexBins);
    // The cast keeps this field at 4 bytes, where size_t may have 8.
    put(out, static_cast<std::uint32_t>(set.windows.size()));
    // Brings the header to 8 + 4 * 4 = 24 bytes, so the 64-bit window counts start at a multiple
    // of 8.
    put(out, std::uint32_t{0});
    putAll(out, set.windows);
    putAll(out, set.specFeatures);
    putAll(out, set.complexFeatures);
    putAll(out, set.mixture);
    putAll(out, set.clean);
    out.close();
    // One check after close() covers a failed open, a failed write and a failed final flush,
    // because the stream keeps its error state.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace NIVRA::TrainDf
