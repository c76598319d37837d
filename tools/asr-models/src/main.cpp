// nivra-asr-inspect: reads a speech container as a recognition processor with the
// given features would, and prints the entries it read and the chunk geometry that
// follows from the configuration.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/ValidateAsrParams.h"
#include "nivra-common/CryptoSettings.h"
#include "nivra-common/VmsException.h"
#include "tool-support/ToolMain.h"

namespace {

using NIVRA::ASR::AsrConfig;
using NIVRA::ASR::AsrConfigReader;
using NIVRA::ASR::AsrParams;

// The switches are listed here and again in parseArguments; a new option needs both.
constexpr const char* kUsage = R"(Usage:
  nivra-asr-inspect CONTAINER [options]

Reads CONTAINER as a speech-recognition processor with the given features would: the
configuration and exactly the entries those features need, then checks the value
ranges of the configuration. Prints every entry read, then the geometry of a chunk.

Options (features are off unless given):
  --pc                      punctuation and capitalisation
  --itn                     inverse text normalisation (with --pc)
  --vad                     voice activity gating
  --diarize-inbound         speakers of stream 0
  --diarize-outbound        speakers of stream 1
  --auxiliary-embeddings    the second embedding network of diarization
  --beautification          transcript beautification
  --custom-vocabulary WORD  a custom word or phrase; may be repeated
  --force-cpu               the acoustic network on the processor
  --key-file PATH           the AES key and vector of encrypted containers

Exit status: 0 when the container reads, 1 when it does not, 2 for a wrong command line.
)";

using NIVRA::Tools::UsageError;

// Options and the container may come in any order. Wrong arguments end in a UsageError. Besides
// filling the configuration it has one side effect: a key file is loaded as soon as it is met.
AsrConfig parseArguments(int argc, char** argv) {
    AsrConfig config;
    bool havePath = false;
    // Each switch is tied to the member it sets, so a further plain switch is one more row.
    // Options that take a value are handled separately below.
    const std::vector<std::pair<std::string, bool AsrConfig::*>> flags = {
        {"--pc", &AsrConfig::enablePc},
        {"--itn", &AsrConfig::enableItn},
        {"--vad", &AsrConfig::enableVad},
        {"--diarize-inbound", &AsrConfig::diarizeInbound},
        {"--diarize-outbound", &AsrConfig::diarizeOutbound},
        {"--auxiliary-embeddings", &AsrConfig::enableAuxiliaryEmbeddings},
        {"--beautification", &AsrConfig::enableBeautification},
        {"--force-cpu", &AsrConfig::forceCpuInference},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool matched = false;
        for (const auto& [name, member] : flags) {
            if (arg == name) {
                config.*member = true;
                matched = true;
            }
        }
        if (matched) {
            continue;
        }
        if (arg == "--custom-vocabulary" || arg == "--key-file") {
            if (i + 1 >= argc) {
                throw UsageError(arg + " needs a value");
            }
            // Advancing i makes the loop skip the value. It is taken whatever it looks like:
            // "--custom-vocabulary --pc" adds the word "--pc" and does not switch punctuation on.
            const std::string value = argv[++i];
            if (arg == "--custom-vocabulary") {
                config.customVocabulary.push_back(value);
            } else {
                // The key goes to CryptoSettings and not into the returned configuration. Parsing
                // therefore has to finish before the reader opens an encrypted container.
                Nivra::CryptoSettings::loadAesKeyFile(value);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and is taken as the container name. A
            // file whose name starts with a dash can be given as "./-name".
            throw UsageError("unknown option " + arg);
        } else if (havePath) {
            throw UsageError("one container only");
        } else {
            config.modelPath = std::filesystem::path(arg).wstring();
            havePath = true;
        }
    }
    // Switches alone are not enough: "--pc" without a container ends here.
    if (!havePath) {
        throw UsageError("no container given");
    }
    return config;
}

// Needs a network whose modelBlob is set; only modelXml may be null, and then its part of the text
// is left out.
std::string describe(const NIVRA::INFER::ExecutableNetworkConfiguration& network) {
    // Both tables are indexed by the number of the enumerator, so their order has to follow the
    // enums: engine value 2 prints as ONNX. A new enumerator needs its name here.
    static const char* const kEngines[] = {"NATIVE", "OPEN_VINO", "ONNX", "CORE_ML"};
    static const char* const kDevices[] = {"CPU", "GPU_CPU", "ALL"};
    std::string text = std::string(kEngines[static_cast<int>(network.engineType)]) + " on " +
                       kDevices[static_cast<int>(network.deviceToRun)] + ", " +
                       std::to_string(network.modelBlob->size()) + " bytes";
    if (network.modelXml) {
        text += " + description of " + std::to_string(network.modelXml->size()) + " bytes";
    }
    return text + " (" + network.name + ")";
}

// Every entry a getter holds, in getter order; the others were not read.
void printEntries(const AsrConfigReader& reader) {
    // Printed without a check, because main gets here only after read() and the validation have
    // succeeded.
    std::cout << "entries read:\n  fpConfig\n";
    // The getter is called inside the passed function, and so within the try block; passing its
    // result instead would let the exception escape before entry could catch it. Exceptions of
    // other types go on to the caller.
    const auto entry = [](const char* name, const std::function<std::string()>& describeEntry) {
        try {
            // The text is complete before anything is printed, so a getter that throws leaves no
            // half-written line.
            const std::string text = describeEntry();
            std::cout << "  " << name << ": " << text << "\n";
        } catch (const NIVRA::COMMON::VmsFileReadFailureException&) {
            // Not read: its feature is off.
        }
    };
    // Generic because the payloads are of different types; it needs only something that points to
    // an object with size().
    const auto bytes = [](const auto& payload) { return std::to_string(payload->size()) + " bytes"; };
    const auto lines = [](std::size_t count) { return std::to_string(count) + " lines"; };
    const auto& r = reader;
    entry("acousticModel", [&] { return describe(*r.getAcousticInferConfig()); });
    entry("lmAsrVocab", [&] { return lines(r.getLmAsrVocab()->size()); });
    entry("lmAsr", [&] { return bytes(r.getLmAsr()); });
    entry("pcModel", [&] { return describe(*r.getPcInferConfig()); });
    entry("pcAdditionalWords", [&] { return lines(r.getPcAdditionalWords()->size()); });
    entry("pcTokenizer", [&] { return bytes(r.getPcTokenizer()); });
    entry("pcSpecialWords", [&] { return std::to_string(r.getPcSpecialWords().size()) + " words"; });
    entry("pcAbbs", [&] { return std::to_string(r.getPcAbbs().size()) + " abbreviations"; });
    entry("itnModel", [&] { return describe(*r.getItnInferConfig()); });
    entry("itnLabelMap", [&] { return lines(r.getItnLabelMap()->size()); });
    entry("itnSemioticClasses", [&] { return lines(r.getItnSemioticClasses()->size()); });
    entry("wfstTagger", [&] { return bytes(r.getWfstTagger()); });
    entry("wfstVerbalizer", [&] { return bytes(r.getWfstVerbalizer()); });
    entry("diarEmbeddingsModel", [&] { return describe(*r.getDiarEmbeddingsInferConfig()); });
    entry("diarAuxiliaryEmbeddingsModel", [&] { return describe(*r.getDiarAuxiliaryEmbeddingsInferConfig()); });
    entry("diarLm", [&] { return bytes(r.getDiarLm()); });
    entry("vadModel", [&] { return describe(*r.getVadInferConfig()); });
    entry("cvStopWords", [&] { return lines(r.getCvStopWords()->size()); });
    entry("cvAspCommonWords", [&] { return lines(r.getCvAspCommonWords()->size()); });
    entry("cvAspTokenizer", [&] { return bytes(r.getCvAspTokenizer()); });
    entry("cvAspEmbeddingModel", [&] { return describe(*r.getCvAspEmbeddingInferConfig()); });
    entry("cvAspEncoderModel", [&] { return describe(*r.getCvAspEncoderInferConfig()); });
    entry("cvAspDecoderModel", [&] { return describe(*r.getCvAspDecoderInferConfig()); });
    entry("beautificationTransitionWords", [&] { return lines(r.getBeautificationTransitionWords()->size()); });
    entry("beautificationFillerWords", [&] { return lines(r.getBeautificationFillerWords()->size()); });
}

// The values the processor derives when it starts, in the members' own float
// arithmetic: samples and network output frames per chunk at the network rate, and,
// with voice gating, the window in 15 ms frames.
void printGeometry(const AsrParams& params, const AsrConfig& config) {
    // Sample counts are truncated and output frames rounded up. The beam size printed depends on
    // the command line: with at least one custom word it is cv.beamSize, otherwise
    // lm.offlineBeamSize.
    const auto& general = params.general;
    const float rate = static_cast<float>(params.audioModel.sampleRate);
    // The duration of one output frame. With a model stride of 4 and a window stride of 0.01 s it
    // is 0.04 s, so a chunk of 1.5 s gives 37.5 and is printed as 38.
    const float frameSeconds = static_cast<float>(general.modelStride) * params.audioModel.windowStride;
    // The order of the additions matters: float sums depend on grouping, and a tiny difference can
    // move a truncated count by one.
    const float pastAndChunk = general.past + general.chunkLen;
    const float window = pastAndChunk + general.future;
    std::cout << "geometry:\n"
              << "  network rate: " << params.audioModel.sampleRate << " Hz\n"
              << "  chunk samples: " << static_cast<std::uint64_t>(rate * general.chunkLen) << "\n"
              << "  window samples: " << static_cast<std::uint64_t>(rate * window) << "\n"
              << "  output frames per chunk: " << std::ceil(general.chunkLen / frameSeconds) << "\n"
              << "  output frames per chunk with future: "
              << std::ceil((general.chunkLen + general.future) / frameSeconds) << "\n"
              << "  decoder delay: " << general.decoderDelay << " output frames of " << general.tokenDurationInSec
              << " s\n"
              << "  beam size: "
              << (config.customVocabulary.empty() ? params.lm.offlineBeamSize : params.cv.beamSize) << "\n";
    // Each count is truncated from its own total, so differences between them can be one off. With
    // past and chunk of 1 s each, past is 66 and both together 133, although a single second gives
    // 66.
    if (config.enableVad) {
        std::cout << "  voice frames (15 ms): past " << static_cast<std::uint64_t>(general.past * 1000.0f / 15.0f)
                  << ", past and chunk " << static_cast<std::uint64_t>(pastAndChunk * 1000.0f / 15.0f)
                  << ", window " << static_cast<std::uint64_t>(window * 1000.0f / 15.0f) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument. Next to other arguments "--help" is an unknown
    // option, and "help" is taken as a container name.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "help")) {
        std::cout << kUsage;
        return 0;
    }
    // The work runs inside the callback so that its exceptions pass through runTool, on which the
    // exit statuses promised in the usage text depend.
    return NIVRA::Tools::runTool(
        "nivra-asr-inspect",
        [&] {
            const AsrConfig config = parseArguments(argc, argv);
            AsrConfigReader reader(config);
            reader.read();
            // Checked before anything is printed, so a configuration with values out of range
            // produces no listing, and printGeometry calculates only with values that passed.
            NIVRA::ASR::validateAsrParams(reader.getFpConfig(), config);
            printEntries(reader);
            printGeometry(reader.getFpConfig(), config);
            return 0;
        },
        std::string("\n") + kUsage);
}
