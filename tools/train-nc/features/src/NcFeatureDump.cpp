/*
 * Turns pairs of clean and mixed signals into network inputs with target band gains, and stores
 * them in a binary file or loads them back. fromManifest reads the WAV pairs, converts them up
 * where needed and hands each pair to addUtterance, which appends to one FeatureSet. In that set
 * windows holds a count per utterance, while features and gains are flat arrays in the same window
 * order, so the place of a window follows from the counts before it. write and read share one
 * field order, so a change to one needs the same change in the other.
 */
#include "NcFeatureDump.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "PcmWavReader.h"
#include "RateConverter.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/MainCleaner.h"
#include "nivra-nc-processor/NcConfigLoader.h"
#include "nivra-nc-processor/NcFeatureExtractor.h"

namespace NIVRA::TrainNc {

namespace {

namespace NC = Audio::NoiseCancellation;
using NC::Manipulators::NcFeatureExtractor;

// Eight characters without a closing zero, so it is written and compared by size, not as a C
// string.
constexpr char kMagic[8] = {'N', 'C', 'F', 'E', 'A', 'T', '0', '1'};
// The stream frame with which the configuration is checked: the processor's 10 ms.
constexpr std::uint64_t kStreamFrameMs = 10;

// Samples in one working frame, for example 512 for 32 ms at 16000 Hz. The casts would turn a
// negative setting into a huge length, so callers run checkConfig first.
std::size_t windowLengthOf(const NC::NcFpConfig& config) {
    return static_cast<std::size_t>(Audio::samplesPerFrame(static_cast<std::uint64_t>(config.workingFrameDuration),
                                                           static_cast<std::uint64_t>(config.workingSampleRate)));
}

// The cleaner's own checks, for a 10 ms stream at the working rate, so that the
// extractor only ever sees a configuration the cleaner would run.
void checkConfig(const NC::NcFpConfig& config) {
    // Tested before the casts below, where a negative number would become a huge unsigned one.
    if (config.workingSampleRate <= 0 || config.workingFrameDuration <= 0) {
        throw std::invalid_argument("the configuration needs a positive rate and frame duration");
    }
    const auto rate = static_cast<std::uint64_t>(config.workingSampleRate);
    const auto duration = static_cast<std::uint64_t>(config.workingFrameDuration);
    NC::NcStreamFormats formats;
    const std::uint64_t frame = Audio::samplesPerFrame(kStreamFrameMs, rate);
    // The stream runs at the working rate itself, so a 10 ms frame has one length on both sides,
    // 160 samples at 16000 Hz.
    formats.input = {rate, frame, kStreamFrameMs};
    formats.working = {rate, Audio::samplesPerFrame(duration, rate), duration};
    formats.output = formats.input;
    formats.workingSamplesPerStreamFrame = frame;
    formats.prefillSamples = Audio::computePrefill(kStreamFrameMs, duration, rate);
    NC::Manipulators::MainCleaner::validate(formats, config);
}

// Copies the bytes as they lie in memory. The type of the argument sets the width in the file,
// which is why callers cast counts to a fixed-width type.
template <typename T>
void put(std::ofstream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// A failed read does not throw here; the caller has to test the stream after a group of calls.
template <typename T>
T take(std::ifstream& in) {
    T value{};
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

}  // namespace

// Appends one utterance to the set. The order of the checks matters: the window length is taken
// from the configuration only after checkConfig has accepted it.
void NcFeatureDump::addUtterance(const NC::NcFpConfig& config, const std::vector<float>& clean,
                                 const std::vector<float>& mixture, FeatureSet& set) {
    if (clean.size() != mixture.size()) {
        throw std::invalid_argument("the clean signal and the mixture differ in length");
    }
    checkConfig(config);
    const std::size_t window = windowLengthOf(config);
    const auto step = static_cast<std::size_t>(config.step);
    const auto first = static_cast<std::size_t>(config.rescaleRange.filterRangeStart);
    const auto end = static_cast<std::size_t>(config.rescaleRange.filterRangeEnd);
    // Both extractors are built anew on each call, so no feature history passes from one utterance
    // to the next. There are two because the spectrum is read from the extractor after compute,
    // and both spectra of a window are needed together.
    NcFeatureExtractor mixed(config, window);
    NcFeatureExtractor speech(config, window);
    const std::size_t featureCount = static_cast<std::size_t>(config.frameCount) * mixed.bandCount();
    // The first utterance fixes the sizes. Later ones must match, because the flat arrays have a
    // single row length for the whole set.
    if (set.windows.empty() && set.features.empty()) {
        set.featureCount = static_cast<std::uint32_t>(featureCount);
        set.bandCount = static_cast<std::uint32_t>(mixed.bandCount());
    } else if (set.featureCount != featureCount || set.bandCount != mixed.bandCount()) {
        throw std::invalid_argument("the utterances of one set must share their feature sizes");
    }

    // The cleaner's input starts with a hop of zeros.
    std::vector<float> x(step, 0.0f);
    // The clean signal gets the same leading zeros, so that one offset means the same moment in
    // both.
    std::vector<float> s(step, 0.0f);
    x.insert(x.end(), mixture.begin(), mixture.end());
    s.insert(s.end(), clean.begin(), clean.end());

    std::vector<float> features;
    std::vector<float> ignored;
    std::uint64_t windows = 0;
    // A tail shorter than a window is dropped. With a step of 256 and a window of 512, 8000
    // samples become 8256 with the zeros, the last start is 7680, and 31 windows result.
    for (std::size_t at = 0; at + window <= x.size(); at += step) {
        mixed.compute(x.data() + at, features);
        // The clean signal's extractor gives the clean spectrum of the same window; its
        // own features are not used.
        speech.compute(s.data() + at, ignored);
        // The skip comes after both compute calls, so both extractors are fed each window. It
        // leaves out the features and the gains together, which keeps row w of one array paired
        // with row w of the other.
        if (mixed.frozen()) {
            continue;
        }
        // Both spectra go through the same bin range and the same compression, so entry b is the
        // same band in each and the ratio below is meaningful.
        std::vector<float> mixPower = Audio::bandPower(mixed.spectrum(), 1.0f, first, end);
        std::vector<float> cleanPower = Audio::bandPower(speech.spectrum(), 1.0f, first, end);
        Audio::compressBands(mixPower, config.compressRate);
        Audio::compressBands(cleanPower, config.compressRate);
        set.features.insert(set.features.end(), features.begin(), features.end());
        for (std::size_t b = 0; b < mixPower.size(); ++b) {
            // The root turns a power ratio into an amplitude gain: 1 over 4 gives 0.5. Where noise
            // cancels part of the speech the mixture can hold less power than the clean signal, so
            // 9 over 4 gives 1.5 and the clamp stores 1.
            const double gain = mixPower[b] > 0.0f ? std::sqrt(static_cast<double>(cleanPower[b]) / mixPower[b]) : 1.0;
            set.gains.push_back(static_cast<float>(std::clamp(gain, 0.0, 1.0)));
        }
        ++windows;
    }
    // Pushed even when the count is zero, so the number of entries stays the number of utterances.
    set.windows.push_back(windows);
}

FeatureSet NcFeatureDump::fromManifest(const NC::NcFpConfig& config, const std::filesystem::path& manifest,
                                       std::size_t limit) {
    std::ifstream in(manifest);
    if (!in) {
        throw std::runtime_error("cannot read " + manifest.string());
    }
    nlohmann::json items = nlohmann::json::parse(in).at("items");
    if (limit > 0 && items.size() > limit) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(limit), items.end());
    }
    const std::filesystem::path root = manifest.parent_path();
    // A rate of zero that comes out of this is refused by checkConfig below.
    const auto rate = static_cast<std::uint32_t>(std::max(0, config.workingSampleRate));

    // The set of a full 48 kHz run is several GB: room for all of it is taken at once
    // (from the mixtures' sizes), so that growing never holds two copies.
    checkConfig(config);
    // An estimate from file sizes alone: the WAV header is counted as samples too, so a 44-byte
    // header adds 22.
    std::uint64_t samples = 0;
    for (const nlohmann::json& item : items) {
        samples += std::filesystem::file_size(root / item.at("mix").get<std::string>()) / sizeof(std::int16_t);
    }
    std::uint64_t factor = 1;
    if (!items.empty()) {
        // The rate of the first mixture stands for the whole manifest, for example 48000 / 16000 =
        // 3. It affects only the memory reserved; the rate of each file is checked in the loop
        // below.
        const std::uint32_t first = PcmWavReader::read(root / items[0].at("mix").get<std::string>()).sampleRate;
        factor = first > 0 && rate % first == 0 ? rate / first : 1;
    }
    // Built only to ask for the band count.
    const NcFeatureExtractor shape(config, windowLengthOf(config));
    // The added item count leaves a spare window per utterance for the rounding: one item of 8000
    // samples at a step of 256 gives 31 + 1.
    const std::uint64_t windows = samples * factor / static_cast<std::uint64_t>(config.step) + items.size();
    FeatureSet set;
    set.features.reserve(windows * static_cast<std::uint64_t>(config.frameCount) * shape.bandCount());
    set.gains.reserve(windows * shape.bandCount());

    for (const nlohmann::json& item : items) {
        PcmWav clean = PcmWavReader::read(root / item.at("clean").get<std::string>());
        PcmWav mix = PcmWavReader::read(root / item.at("mix").get<std::string>());
        // Pointers, so that the conversion changes clean and mix themselves.
        for (PcmWav* wav : {&clean, &mix}) {
            // A 48 kHz model learns from the 16 kHz set converted up as the quality
            // benchmark converts its held-out files.
            if (wav->sampleRate * 3 == rate) {
                // The rate is updated with the samples, so a converted file passes the test that
                // follows.
                wav->samples = Bench::upsample3(wav->samples);
                wav->sampleRate = rate;
            }
            if (wav->sampleRate != rate) {
                throw std::runtime_error("the data set's rate " + std::to_string(wav->sampleRate) +
                                         " Hz is neither the model's working rate nor a third of it");
            }
        }
        addUtterance(config, clean.samples, mix.samples, set);
    }
    return set;
}

// readFpConfig has to run before getConfig. The result is returned by value and outlives the
// loader.
NC::NcFpConfig NcFeatureDump::configOf(const std::filesystem::path& container) {
    NC::NcConfigLoader loader(container.wstring());
    loader.readFpConfig();
    return loader.getConfig();
}

void NcFeatureDump::write(const FeatureSet& set, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kMagic, sizeof kMagic);
    put(out, set.featureCount);
    put(out, set.bandCount);
    put(out, static_cast<std::uint32_t>(set.windows.size()));
    // Brings the header to 8 + 4 * 4 = 24 bytes, so the 64-bit counts start at a multiple of
    // eight.
    put(out, std::uint32_t{0});
    for (const std::uint64_t w : set.windows) {
        put(out, w);
    }
    out.write(reinterpret_cast<const char*>(set.features.data()),
              static_cast<std::streamsize>(set.features.size() * sizeof(float)));
    out.write(reinterpret_cast<const char*>(set.gains.data()),
              static_cast<std::streamsize>(set.gains.size() * sizeof(float)));
    // Closing flushes the buffer, which can fail as well. Stream errors persist, so the one test
    // after it covers the writes above.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

FeatureSet NcFeatureDump::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[sizeof kMagic] = {};
    in.read(magic, sizeof magic);
    if (!in || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        throw std::runtime_error(path.string() + ": not a feature file");
    }
    FeatureSet set;
    set.featureCount = take<std::uint32_t>(in);
    set.bandCount = take<std::uint32_t>(in);
    const auto utterances = take<std::uint32_t>(in);
    // The reserved field is read and dropped to move on to the window counts.
    take<std::uint32_t>(in);
    const auto size = std::filesystem::file_size(path);
    // Each count takes eight bytes, so a 1000-byte file cannot hold more than 125. This bounds the
    // loop below before it trusts the header.
    if (!in || utterances > size / sizeof(std::uint64_t)) {
        throw std::runtime_error(path.string() + ": damaged header");
    }
    std::uint64_t total = 0;
    for (std::uint32_t u = 0; u < utterances; ++u) {
        set.windows.push_back(take<std::uint64_t>(in));
        total += set.windows.back();
    }
    const std::uint64_t floats = total * (set.featureCount + set.bandCount);
    // What is left after the counts must match the two arrays: 2 windows of 6 features and 2 gains
    // need 16 floats, or 64 bytes. The stream is tested first because tellg gives -1 on a failed
    // stream. The arrays are allocated only after this test.
    if (!in || total > size || floats * sizeof(float) != size - static_cast<std::uint64_t>(in.tellg())) {
        throw std::runtime_error(path.string() + ": the sizes do not match the header");
    }
    set.features.resize(total * set.featureCount);
    set.gains.resize(total * set.bandCount);
    in.read(reinterpret_cast<char*>(set.features.data()),
            static_cast<std::streamsize>(set.features.size() * sizeof(float)));
    in.read(reinterpret_cast<char*>(set.gains.data()), static_cast<std::streamsize>(set.gains.size() * sizeof(float)));
    return set;
}

}  // namespace NIVRA::TrainNc
