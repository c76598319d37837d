// nivra-transcribe: prints the words of a sound file, one per line (start, end and
// confidence in seconds and as a fraction, then the word), as the speech stream of a
// call would deliver them. The file goes, in 10 ms frames at its own rate (or at 48 kHz
// when its rate is not one a stream takes), through a composite stream and its speech
// processor; its other side stays silent.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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

namespace {

namespace STT = NIVRA::SpeechToText::ASR;
using NIVRA::Clean::UsageError;

constexpr const char* kUsage = "usage: nivra-transcribe in.wav [--model container] [--vad]";
constexpr std::uint32_t kStreamRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

struct Options {
    std::filesystem::path input;
    std::filesystem::path model;
    bool vad = false;
};

Options parse(int argc, char** argv, const std::filesystem::path& programDir) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model") {
            if (++i == argc)
                throw UsageError("--model needs a container");
            options.model = argv[i];
        } else if (arg == "--vad") {
            options.vad = true;
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            throw UsageError("one input file only");
        }
    }
    if (options.input.empty())
        throw UsageError("no input file");
    if (options.model.empty())
        options.model = programDir / "nivra-asr-model.qef";
    return options;
}

std::uint32_t streamRate(std::uint32_t fileRate) {
    for (const std::uint32_t rate : kStreamRates)
        if (rate == fileRate)
            return rate;
    return 48000;
}

int run(const Options& options) {
    const auto format = NIVRA::Clean::AudioFileReader::probe(options.input);
    const std::uint32_t rate = streamRate(format.sampleRate);
    NIVRA::Clean::AudioFileReader reader(options.input, rate);
    if (!std::filesystem::is_regular_file(options.model))
        throw std::runtime_error("no speech model at " + options.model.string());

    NIVRA::SDK sdk{NIVRA::standardProcessorMakers()};
    sdk.initialize(NIVRA::SDK::InitParams{L"", 0, 6, nullptr});
    const auto rateValue = static_cast<std::int32_t>(rate);
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createMultiStream({10, 10, rateValue, rateValue});

    bool last = false;
    auto supplierLambda = [&last] { return STT::PerFrameConfigurationSupplier::value_type{last, false}; };
    auto supplier = std::make_shared<
        NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier, decltype(supplierLambda)>>(
        supplierLambda);
    std::vector<NIVRA::ASR::AsrResultWord> words;
    auto handlerLambda = [&words](const STT::ResultHandler::value_type& result) { words = result.streams[0].words; };
    auto handler = std::make_shared<NIVRA::InheritedLambdaForHandler<
        STT::ResultHandler, const STT::ResultHandler::value_type&, decltype(handlerLambda)>>(handlerLambda);

    NIVRA::ASR::AsrConfig config;
    config.modelPath = options.model.wstring();
    config.enableVad = options.vad;
    NIVRA::FrameProcessorBase* processor = sdk.createAsrProcessor(stream, config, supplier, handler);
    sdk.enableProcessor(stream, processor);

    const std::size_t frameSamples = rate / 100;
    std::vector<float> next(frameSamples);
    std::size_t got = reader.read(next.data(), frameSamples);
    NIVRA::Audio::CompositeFrame<float> frame;
    while (got > 0) {
        frame.stream0.assign(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(got));
        got = got == frameSamples ? reader.read(next.data(), frameSamples) : 0;
        last = got == 0;
        frame.stream1.clear();
        NIVRA::SDK::processFrame(stream, frame);
    }
    NIVRA::SDK::flushStream(stream);
    sdk.closeStream(stream);
    sdk.finalize();

    for (const auto& word : words) {
        std::printf("%.2f\t%.2f\t%.3f\t%s\n", word.start, word.end, word.confidence,
                    NIVRA::ASR::wideToUtf8(word.text).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto programDir = std::filesystem::absolute(argv[0]).parent_path();
        return run(parse(argc, argv, programDir));
    } catch (const UsageError& e) {
        std::cerr << "nivra-transcribe: " << e.what() << "\n" << kUsage << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nivra-transcribe: " << e.what() << "\n";
        return 1;
    }
}
