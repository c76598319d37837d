// nivra-transcribe: prints the words of a sound file, one per line (start, end and
// confidence in seconds and as a fraction, then the word), as the speech stream of a
// call would deliver them. The file goes, in 10 ms frames at its own rate (or at 48 kHz
// when its rate is not one a stream takes), through a composite stream and its speech
// processor; its other side stays silent. With --all-features the stream runs every
// stage a call's stream runs, over the complete container, and the final transcript is
// printed as speaker turns ("start end speaker: text"), a paragraph's end closing a line;
// a second file is then the call's other side, stream 1, printed after the first.
// --words-json FILE (with --all-features) also writes every stream's final words with
// their times and speakers: {"streams": [[{"start", "end", "text", "speaker"}, ...], ...]}.
// The SDK's files (the custom-vocabulary speller's cache) go to $XDG_CACHE_HOME/nivra-transcribe.
// A failed internal check leaves its report in the folder the tool runs in (or the one
// NIVRA_ASSERT_DUMP_FOLDER names), never in that cache.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AudioFileReader.h"
#include "UsageError.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrPerFrameConfigurationSupplier.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-core/SDK.h"
#include "nivra-sdk/StandardProcessorMakers.h"
#include "tool-support/ToolMain.h"

namespace {

namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::Clean::UsageError;

constexpr const char* kUsage =
    "usage: nivra-transcribe in.wav [--model container] [--vad]\n"
    "       nivra-transcribe --all-features in.wav [other.wav] [--model container] [--vocabulary words.txt] "
    "[--pii] [--words-json words.json]";
constexpr std::uint32_t kStreamRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

struct Options {
    std::filesystem::path input;
    // The call's other side, stream 1 (with --all-features).
    std::filesystem::path other;
    std::filesystem::path model;
    bool vad = false;
    bool allFeatures = false;
    bool pii = false;
    std::vector<std::string> vocabulary;
    std::filesystem::path wordsJson;
};

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

Options parse(int argc, char** argv, const std::filesystem::path& programDir) {
    Options options;
    std::filesystem::path vocabularyFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model") {
            if (++i == argc)
                throw UsageError("--model needs a container");
            options.model = argv[i];
        } else if (arg == "--vad") {
            options.vad = true;
        } else if (arg == "--all-features") {
            options.allFeatures = true;
        } else if (arg == "--pii") {
            options.pii = true;
        } else if (arg == "--words-json") {
            if (++i == argc)
                throw UsageError("--words-json needs a file");
            options.wordsJson = argv[i];
        } else if (arg == "--vocabulary") {
            if (++i == argc)
                throw UsageError("--vocabulary needs a file");
            vocabularyFile = argv[i];
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (options.input.empty()) {
            options.input = arg;
        } else if (options.other.empty()) {
            options.other = arg;
        } else {
            throw UsageError("two input files at most");
        }
    }
    if (options.input.empty())
        throw UsageError("no input file");
    if (!vocabularyFile.empty() && !options.allFeatures)
        throw UsageError("--vocabulary needs --all-features");
    if (!options.other.empty() && !options.allFeatures)
        throw UsageError("a second input file needs --all-features");
    if (!options.wordsJson.empty() && !options.allFeatures)
        throw UsageError("--words-json needs --all-features");
    if (options.pii && !options.allFeatures)
        throw UsageError("--pii needs --all-features");
    if (!vocabularyFile.empty())
        options.vocabulary = readLines(vocabularyFile);
    if (options.model.empty())
        options.model = programDir / (options.allFeatures ? "nivra-asr-complete.qef" : "nivra-asr-model.qef");
    return options;
}

std::uint32_t streamRate(std::uint32_t fileRate) {
    for (const std::uint32_t rate : kStreamRates)
        if (rate == fileRate)
            return rate;
    return 48000;
}

// Every stage that a call's stream runs: the media addon's preload turns these on, and
// a call's start adds names grouping and sound events. Masking personal data is the
// call's choice.
void enableAllFeatures(NIVRA::ASR::AsrConfig& config, const std::vector<std::string>& vocabulary, bool pii) {
    config.enablePc = config.enableItn = config.enableRepetitionRemoval = true;
    config.enablePiiFiltering = pii;
    config.enableVad = config.diarizeInbound = config.diarizeOutbound = true;
    config.enableAuxiliaryEmbeddings = config.enableBeautification = true;
    config.enableCustomNamesGrouping = config.enableSoundEvents = true;
    config.customVocabulary = vocabulary;
}

// A word's text without the line break that ends a paragraph after it; paragraphEnd
// tells whether there was one.
std::string wordText(const std::wstring& text, bool& paragraphEnd) {
    std::string utf8 = NIVRA::ASR::wideToUtf8(text);
    paragraphEnd = !utf8.empty() && utf8.back() == '\n';
    if (paragraphEnd)
        utf8.pop_back();
    return utf8;
}

// One line per speaker turn, and within a turn one per paragraph.
void printTurns(const NIVRA::ASR::AsrStreamResult& result) {
    const auto& words = result.words;
    std::vector<NIVRA::ASR::SpeakerSegment> turns = result.speakers;
    if (turns.empty() && !words.empty())
        turns.push_back({"", 0, words.size() - 1, {}, {}});
    for (const auto& turn : turns) {
        std::string line;
        std::size_t first = turn.startWordIndex;
        for (std::size_t w = turn.startWordIndex; w <= turn.endWordIndex && w < words.size(); ++w) {
            bool paragraphEnd = false;
            line += (line.empty() ? "" : " ") + wordText(words[w].text, paragraphEnd);
            if (paragraphEnd || w == turn.endWordIndex || w + 1 == words.size()) {
                std::printf("%.2f\t%.2f\t%s%s%s\n", words[first].start, words[w].end, turn.speaker.c_str(),
                            turn.speaker.empty() ? "" : ": ", line.c_str());
                line.clear();
                first = w + 1;
            }
        }
    }
}

// Seconds to the millisecond, so that the file reads as the times were meant.
double milliseconds(float seconds) {
    return std::round(static_cast<double>(seconds) * 1000.0) / 1000.0;
}

// A stream's words with the speaker of the turn that holds each (none without turns).
nlohmann::json wordsWithSpeakers(const NIVRA::ASR::AsrStreamResult& result) {
    std::vector<std::string> speakers(result.words.size());
    for (const auto& turn : result.speakers)
        for (std::size_t w = turn.startWordIndex; w <= turn.endWordIndex && w < speakers.size(); ++w)
            speakers[w] = turn.speaker;
    nlohmann::json words = nlohmann::json::array();
    for (std::size_t w = 0; w < result.words.size(); ++w) {
        bool paragraphEnd = false;
        words.push_back({{"start", milliseconds(result.words[w].start)}, {"end", milliseconds(result.words[w].end)},
                         {"text", wordText(result.words[w].text, paragraphEnd)}, {"speaker", speakers[w]}});
    }
    return words;
}

void writeWordsJson(const std::filesystem::path& path, const NIVRA::ASR::AsrStreamResult* results, std::size_t count) {
    nlohmann::json streams = nlohmann::json::array();
    for (std::size_t s = 0; s < count; ++s)
        streams.push_back(wordsWithSpeakers(results[s]));
    std::ofstream out(path);
    out << nlohmann::json{{"streams", streams}}.dump(1) << "\n";
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// One side of the call: its file in 10 ms frames at its stream's rate.
struct Side {
    explicit Side(const std::filesystem::path& path)
        : rate(streamRate(NIVRA::Clean::AudioFileReader::probe(path).sampleRate)), reader(path, rate), next(rate / 100) {
        got = reader.read(next.data(), next.size());
    }
    // The side's next frame (empty once it has ended); last is set on its final one.
    void take(std::vector<float>& frame) {
        frame.assign(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(got));
        if (got > 0)
            got = got == next.size() ? reader.read(next.data(), next.size()) : 0;
        last = !frame.empty() && got == 0;
    }

    std::uint32_t rate;
    NIVRA::Clean::AudioFileReader reader;
    std::vector<float> next;
    std::size_t got = 0;
    bool last = false;
};

// The SDK's folder: the custom-vocabulary speller keeps its cache file there and deletes
// other versions' cache files beside it, so it is the user's cache folder, never the
// folder the tool is run from.
std::filesystem::path sdkFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = cache && *cache ? std::filesystem::path(cache)
                                       : home && *home ? std::filesystem::path(home) / ".cache"
                                                       : std::filesystem::temp_directory_path();
    const auto folder = base / "nivra-transcribe";
    std::filesystem::create_directories(folder);
    return folder;
}

int run(const Options& options) {
    std::vector<std::unique_ptr<Side>> sides;
    sides.push_back(std::make_unique<Side>(options.input));
    if (!options.other.empty())
        sides.push_back(std::make_unique<Side>(options.other));
    if (!std::filesystem::is_regular_file(options.model))
        throw std::runtime_error("no speech model at " + options.model.string());

    NIVRA::SDK sdk{NIVRA::standardProcessorMakers()};
    // The processor's errors (a stage that failed, for instance) go to stderr.
    const auto toStderr = [](const std::string& message, NIVRA::COMMON::Logger::Level) {
        std::fprintf(stderr, "nivra-transcribe: %s\n", message.c_str());
    };
    sdk.initialize(NIVRA::SDK::InitParams{sdkFolder().wstring(), 0, static_cast<std::int32_t>(NIVRA::COMMON::Logger::Level::Warning),
                                          toStderr});
    const auto rate0 = static_cast<std::int32_t>(sides[0]->rate);
    const auto rate1 = static_cast<std::int32_t>(sides.back()->rate);
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createMultiStream({10, 10, rate0, rate1});

    auto supplierLambda = [&sides] {
        return STT::PerFrameConfigurationSupplier::value_type{sides[0]->last, sides.size() > 1 && sides[1]->last};
    };
    auto supplier = std::make_shared<
        NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier, decltype(supplierLambda)>>(
        supplierLambda);
    STT::ResultHandler::value_type result;
    auto handlerLambda = [&result](const STT::ResultHandler::value_type& both) { result = both; };
    auto handler = std::make_shared<NIVRA::InheritedLambdaForHandler<
        STT::ResultHandler, const STT::ResultHandler::value_type&, decltype(handlerLambda)>>(handlerLambda);

    NIVRA::ASR::AsrConfig config;
    config.modelPath = options.model.wstring();
    config.enableVad = options.vad;
    if (options.allFeatures)
        enableAllFeatures(config, options.vocabulary, options.pii);
    NIVRA::FrameProcessorBase* processor = sdk.createAsrProcessor(stream, config, supplier, handler);
    sdk.enableProcessor(stream, processor);

    NIVRA::Audio::CompositeFrame<float> frame;
    for (;;) {
        sides[0]->take(frame.stream0);
        frame.stream1.clear();
        if (sides.size() > 1)
            sides[1]->take(frame.stream1);
        if (frame.stream0.empty() && frame.stream1.empty())
            break;
        NIVRA::SDK::processFrame(stream, frame);
    }
    NIVRA::SDK::flushStream(stream);
    sdk.closeStream(stream);
    sdk.finalize();

    if (options.allFeatures) {
        for (std::size_t s = 0; s < sides.size(); ++s) {
            if (sides.size() > 1)
                std::printf("== %s\n", (s == 0 ? options.input : options.other).string().c_str());
            printTurns(result.streams[s]);
        }
        if (!options.wordsJson.empty())
            writeWordsJson(options.wordsJson, result.streams.data(), sides.size());
        return 0;
    }
    for (const auto& word : result.streams[0].words) {
        std::printf("%.2f\t%.2f\t%.3f\t%s\n", word.start, word.end, word.confidence,
                    NIVRA::ASR::wideToUtf8(word.text).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool(
        "nivra-transcribe",
        [&] {
            const auto programDir = std::filesystem::absolute(argv[0]).parent_path();
            return run(parse(argc, argv, programDir));
        },
        kUsage);
}
