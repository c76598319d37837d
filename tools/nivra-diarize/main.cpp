// nivra-diarize: who speaks when in an audio file.
//
//   nivra-diarize in.wav [--words words.tsv] [--model container|network.onnx] [--realign-lm lm.bin]
//                [--items]
//
// Reads a file of any rate and channel count (WAV, FLAC or MP3), mixes it to mono at
// 16 kHz and runs it, one chunk at a time, through the frame diarizer and the
// stream-end clustering. Words reach the diarizer as the recogniser commits them: in
// batches, every few chunks (its decoder's reset period), so the speech is cut where
// the recogniser cuts it. Prints one line per speaker turn, "start end speaker_N", and
// given words (one per line: start, end and text, tab-separated, seconds) each word
// with its speaker, "start end word speaker_N". Without words the whole file counts as
// speech, in half-second pieces. --model takes a speech container, whose speaker
// networks, diarization settings and language model are used as the recogniser uses
// them, or a speaker-embedding network as an ONNX file (32 log-mel bands of 25 ms
// every 10 ms; "audio_signal" and "length" in, "output" and "1264" out); by default
// the trained speaker networks, in the container the build places beside the tool.
// --realign-lm corrects the words' speakers at speaker changes with a binary sentence
// model (nivra-lm-build), refused when empty or unreadable; a container's own model
// does so when its settings ask for it. Samples that are NaN or infinite are replaced
// by 0, with one line on stderr saying how many. --items prints every embedding window,
// "window start end",
// before the turns.
// Errors are one line on stderr and exit code 1, 2 for a wrong command line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "InstallLayout.h"
#include "DiarizationSettings.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-asr-processor/DiarizationUtils.h"
#include "nivra-asr-processor/EmbeddingRefinement.h"
#include "nivra-asr-processor/FrameDiarizer.h"
#include "nivra-asr-processor/SpeakerRealigner.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/FrameManipulators.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::ASR;

constexpr const char* kUsage =
    "usage: nivra-diarize in.wav [--words words.tsv] [--model container|network.onnx] [--realign-lm lm.bin] "
    "[--items]\n";
constexpr std::int32_t kSampleRate = 16000;
// Words travel in frames of 10 ms, as the recogniser's output frames.
constexpr double kFrameDuration = 0.01;

using NIVRA::Tools::UsageError;

struct Options {
    fs::path input;
    std::optional<fs::path> words;
    fs::path model;
    std::optional<fs::path> realignLm;
    bool items = false;
};

Options parse(const std::vector<std::string>& arguments) {
    Options options;
    bool haveInput = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const auto value = [&]() -> std::string {
            if (i + 1 == arguments.size())
                throw UsageError(a + " needs a file name");
            return arguments[++i];
        };
        if (a == "--words") {
            options.words = value();
        } else if (a == "--model") {
            options.model = value();
        } else if (a == "--realign-lm") {
            options.realignLm = value();
        } else if (a == "--items") {
            options.items = true;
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
    if (options.model.empty())
        options.model = NIVRA::Clean::InstallLayout::executableDirectory() / "trained-diarization.qef";
    return options;
}

std::vector<unsigned char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path.string() + "'");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file mixed to mono at 16 kHz. Samples that are NaN or infinite become 0 at the
// file's own rate, as a stream replaces them before the recogniser sees them: the rate
// conversion would spread one of them over the rest of the file.
std::vector<float> readSamples(const fs::path& path) {
    const std::uint32_t rate = NIVRA::Clean::AudioFileReader::probe(path).sampleRate;
    std::uint64_t replaced = 0;
    std::vector<float> samples = NIVRA::Clean::AudioFileReader::readAll(path, rate, &replaced);
    if (replaced != 0)
        std::cerr << "nivra-diarize: " << replaced << " samples that were NaN or infinite were replaced by 0\n";
    if (rate == static_cast<std::uint32_t>(kSampleRate) || samples.empty())
        return samples;
    // The recogniser's own rate conversion.
    const NIVRA::FrameManipulator resample(NIVRA::makeResampleManipulatorData(rate, static_cast<std::uint64_t>(kSampleRate)));
    std::optional<std::vector<float>> converted = resample(std::move(samples));
    if (!converted)
        throw std::runtime_error("cannot convert '" + path.string() + "' to 16000 Hz");
    return std::move(*converted);
}

// A sentence model given on the command line: refused when it cannot be read or holds
// nothing, rather than the words going uncorrected without a word.
std::vector<unsigned char> readRealignLm(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw std::runtime_error("--realign-lm: '" + path.string() + "' is not a readable file");
    std::vector<unsigned char> bytes = readBytes(path);
    if (bytes.empty())
        throw std::runtime_error("--realign-lm: '" + path.string() + "' is empty");
    return bytes;
}

std::int32_t toFrame(double seconds) {
    return static_cast<std::int32_t>(std::lround(seconds / kFrameDuration));
}

std::vector<FrameWordTs> readWords(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read '" + path.string() + "'");
    std::vector<FrameWordTs> words;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        double start = 0.0;
        double end = 0.0;
        FrameWordTs word;
        if (!(fields >> start >> end) || !(fields >> std::ws, std::getline(fields, word.text)) || word.text.empty() ||
            !(start <= end) || start < 0.0)
            throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": expected start, end and word");
        if (!words.empty() && toFrame(start) < words.back().endFrame)
            throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": words overlap or are unsorted");
        word.startFrame = toFrame(start);
        word.endFrame = toFrame(end);
        words.push_back(std::move(word));
    }
    return words;
}

// The whole file as speech: pieces of 0.45 s every 0.5 s.
std::vector<FrameWordTs> pseudoWords(double duration) {
    std::vector<FrameWordTs> words;
    for (double s = 0.0; s + 0.05 < duration; s += 0.5)
        words.push_back({"speech", toFrame(s), toFrame(std::min(s + 0.45, duration)), 1.0, "", false});
    return words;
}

AsrParams settings() {
    AsrParams p{};
    p.general.decoderDelay = 0;
    p.general.tokenDurationInSec = kFrameDuration;
    // The speech template's chunk and decoder reset period.
    p.general.chunkLen = 1.0f;
    p.lm.offlineResetEvery = 10;
    DiarizationCfg& d = p.diarization;
    d.vadCfgDiariz = {"asr", 0.0f, 0.3f, true, 0.5f, 0.5f, 0.0f, 0.0f, "absolute"};
    d.embExt = NIVRA::ASR::Testing::diarizationEmbExt(1.5f, 0.75f, 0.3f);
    SpectralClustererCfg& c = d.spectralClusterer;
    c = SpectralClustererCfg{};
    c.minClusters = 1;
    c.pValue = 3;
    c.nLocalTrials = 2;
    c.threshold = 1e-4f;
    c.iterLimit = 50;
    c.maxSpectralSize = 100;
    c.reduceSize = 10;
    c.spectralMinEmbeddings = 20;
    c.agglomerativeThreshold = 0.3f;
    // The front end of the test network, until the container's settings can be read.
    const AudioModelCfg audio = NIVRA::ASR::Testing::diarizationAudioModel();
    const MfccCfg mel = NIVRA::ASR::Testing::diarizationMfcc();
    d.audioModelDiariz = audio;
    d.audioModelDiarizAuxiliary = audio;
    d.mfccDiariz = mel;
    d.mfccDiarizAuxiliary = mel;
    return p;
}

// What diarization runs with: its settings, the speaker networks and, when the words'
// speakers are to be corrected, the sentence model.
struct Diarization {
    AsrParams params;
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> network;
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> auxiliary;
    std::vector<unsigned char> realignLm;
};

Diarization fromNetworkFile(const fs::path& model) {
    Diarization d;
    d.params = settings();
    auto configuration = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
    configuration->engineType = NIVRA::INFER::InferEngineType::ONNX;
    configuration->name = model.filename().string();
    configuration->modelBlob = std::make_shared<std::vector<unsigned char>>(readBytes(model));
    d.network = NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
    return d;
}

// The container read as a recogniser with diarization of stream 0 reads it; the
// words are given in 10 ms frames and the whole file is speech where they are.
Diarization fromContainer(const fs::path& model) {
    AsrConfig config;
    config.modelPath = model.wstring();
    config.diarizeInbound = true;
    AsrConfigReader reader(config);
    reader.read();
    Diarization d;
    d.params = reader.getFpConfig();
    d.params.general.decoderDelay = 0;
    d.params.general.tokenDurationInSec = kFrameDuration;
    DiarizationCfg& diarization = d.params.diarization;
    diarization.vadCfgDiariz.sad = "asr";
    completeMelSettings(diarization.audioModelDiariz, diarization.mfccDiariz);
    d.network = NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(reader.getDiarEmbeddingsInferConfig(), {});
    if (diarization.realignment.realignWordsWithLm)
        d.realignLm = *reader.getDiarLm();
    return d;
}

int run(const Options& options) {
    const std::vector<unsigned char> realignLm = options.realignLm ? readRealignLm(*options.realignLm)
                                                                   : std::vector<unsigned char>{};
    const std::vector<float> samples = readSamples(options.input);
    const double duration = static_cast<double>(samples.size()) / kSampleRate;
    const std::vector<FrameWordTs> words = options.words ? readWords(*options.words) : pseudoWords(duration);

    Diarization d = options.model.extension() == ".onnx" ? fromNetworkFile(options.model) : fromContainer(options.model);
    if (options.realignLm)
        d.realignLm = realignLm;
    const AsrParams& params = d.params;
    FrameDiarizer diarizer(params, d.network, d.auxiliary);
    diarizer.initStreams(1);
    // Clustering reads the refined rows when the settings ask for a refinement, as the
    // recogniser's do.
    const std::unique_ptr<EmbeddingRefinement> refinement =
        makeEmbeddingRefinement(params.diarization.embeddingRefinement);
    AsrStreamState state(0, 1, nullptr, nullptr, nullptr);
    if (!(params.general.chunkLen * kSampleRate >= 1.0f))
        throw std::runtime_error("the settings' chunk is shorter than a sample");
    const auto chunk = static_cast<std::size_t>(std::lround(params.general.chunkLen * kSampleRate));
    // The recogniser decodes in full and commits its words every resetEvery chunks.
    const std::uint64_t resetEvery = std::max<std::uint64_t>(params.lm.offlineResetEvery, 1);
    std::size_t nextWord = 0;
    std::uint64_t chunkIndex = 0;
    for (std::size_t begin = 0; begin < samples.size(); begin += chunk, ++chunkIndex) {
        const std::size_t end = std::min(begin + chunk, samples.size());
        const bool last = end == samples.size();
        if (last || (chunkIndex + 1) % resetEvery == 0) {
            while (nextWord < words.size() &&
                   (last || words[nextWord].endFrame <= toFrame(static_cast<double>(end) / kSampleRate)))
                state.tokens.push_back(words[nextWord++]);
        }
        const std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                                       samples.begin() + static_cast<std::ptrdiff_t>(end));
        const auto [main, auxiliary] = diarizer.processFrame(piece, {}, state, 0, last, 15.0f);
        if (main.timestamps.empty())
            continue;
        if (options.items)
            for (const auto& [start, stop] : main.timestamps)
                std::printf("window %.3f %.3f\n", start, stop);
        state.addStreamEmbeddings(main, auxiliary);
        state.addEmbeddings(main.embeddings, main.timestamps, refinement.get());
    }
    const std::vector<SpeakerTurn> turns =
        diarizer.getClusterer().predict(state.refinedEmbeddings, state.refinedEmbeddingTimes, state.speechItems);
    for (const SpeakerTurn& turn : turns)
        std::printf("%.3f %.3f %s\n", turn.start, turn.end, turn.speaker.c_str());
    if (!options.words || turns.empty())
        return 0;

    const std::vector<WordTs> timed = convertWordsToSeconds(state.getTokens(), 0, kFrameDuration);
    std::vector<std::string> speakers = alignWordsWithSpeakersWithMaxOverlap(timed, turns);
    if (!d.realignLm.empty()) {
        const std::vector<unsigned char>& lm = d.realignLm;
        const RealignmentCfg& realignment = params.diarization.realignment;
        // A sentence model of the command line takes the tool's own window and threshold.
        if (options.realignLm)
            SpeakerRealigner(2, 5, reinterpret_cast<const char*>(lm.data()), lm.size(), 1.0f)
                .realignWordsWithLm(timed, speakers);
        else
            SpeakerRealigner(realignment.minNumberOfWords, realignment.maxNumberOfWords,
                             reinterpret_cast<const char*>(lm.data()), lm.size(), realignment.logprobDiffThreshold)
                .realignWordsWithLm(timed, speakers);
    }
    for (std::size_t i = 0; i < timed.size(); ++i)
        std::printf("%.3f %.3f %s %s\n", timed[i].start, timed[i].end, timed[i].text.c_str(), speakers[i].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool(
        "nivra-diarize", [&] { return run(parse(std::vector<std::string>(argv + 1, argv + argc))); }, kUsage);
}
