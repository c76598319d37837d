// nivra-cv: checks a custom vocabulary the way the recogniser does, and shows for each
// line whether it is accepted (with its normalised form, spelling variants and boost
// weight) or rejected (with the logged reason).
//
//   nivra-cv --model CONTAINER words.txt
//   nivra-cv --speller DIR words.txt
//
// CONTAINER is a speech container with the custom vocabulary's entries; DIR a speller
// folder (SpellerFolder.h). The speller's cache file goes to the
// current folder, so a second run shows the cache hits. Errors are one line on stderr and exit code 1 (2 for a wrong
// command line).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SpellerFolder.h"
#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/CustomVocabulary.h"
#include "nivra-common/Logger.h"
#include "tool-support/ToolMain.h"

namespace {

using NIVRA::ASR::CustomVocabulary;
using NIVRA::ASR::CustomVocabularySources;
using NIVRA::ASR::CvCfg;
using NIVRA::ASR::WordSet;
using NIVRA::COMMON::Logger;

using NIVRA::Tools::UsageError;

int run(int argc, char** argv) {
    std::filesystem::path spellerDir;
    std::filesystem::path modelFile;
    std::filesystem::path wordsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--speller" && i + 1 < argc) {
            spellerDir = argv[++i];
        } else if (arg == "--model" && i + 1 < argc) {
            modelFile = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (wordsFile.empty()) {
            wordsFile = arg;
        } else {
            throw UsageError("more than one word list");
        }
    }
    if (spellerDir.empty() == modelFile.empty() || wordsFile.empty())
        throw UsageError("usage: nivra-cv --model CONTAINER words.txt | --speller DIR words.txt");

    const auto words = NivraCv::readLines(wordsFile);
    CvCfg cfg{};
    CustomVocabularySources sources;
    std::optional<NivraCv::SpellerFolder> folder;
    std::optional<NIVRA::ASR::AsrConfigReader> reader;
    if (!modelFile.empty()) {
        // The container's entries, read as the recogniser reads them for these lines.
        NIVRA::ASR::AsrConfig config;
        config.modelPath = modelFile.wstring();
        config.customVocabulary = words.empty() ? std::vector<std::string>{""} : words;
        reader.emplace(config);
        reader->read();
        cfg = reader->getFpConfig().cv;
        sources = NIVRA::ASR::customVocabularySources(*reader, cfg);
    } else {
        folder = NivraCv::readSpellerFolder(spellerDir);
        cfg = folder->cfg;
        sources.stopWords = folder->stopWords;
        sources.aspCommonWords = folder->commonWords;
        sources.makeAspDecoder = [&folder] {
            auto decoder = folder->makeDecoder();
            return NIVRA::ASR::AspDecodeStep([decoder](const std::vector<std::string>& w, std::uint64_t digits) {
                return decoder->decode(w, digits);
            });
        };
    }

    std::vector<std::string> messages;
    Logger::getInstance().setCallback([&](const std::string& message, Logger::Level) { messages.push_back(message); });

    // Each line on its own, without the speller, for its verdict and reason.
    auto lineCfg = cfg;
    lineCfg.applyAsp = false;
    const std::size_t tested = std::min<std::size_t>(words.size(), static_cast<std::size_t>(cfg.maxContexts));
    std::vector<std::pair<std::string, std::string>> verdicts;  // (normalised line, reason)
    for (std::size_t i = 0; i < tested; ++i) {
        messages.clear();
        const CustomVocabulary single({words[i]}, sources, lineCfg);
        const auto& normalized = single.getNormalizedLines();
        std::string reason;
        for (const auto& message : messages)
            reason += (reason.empty() ? "" : " ") + message;
        verdicts.emplace_back(normalized.empty() ? "" : normalized.front(), reason);
    }

    // The whole list, as the recogniser builds it.
    messages.clear();
    const CustomVocabulary vocabulary(words, sources, cfg);
    const auto passMessages = messages;
    Logger::getInstance().setCallback(nullptr);

    for (std::size_t i = 0; i < tested; ++i) {
        const auto& [normalized, reason] = verdicts[i];
        if (normalized.empty()) {
            std::cout << "rejected\t\"" << words[i] << "\"\t" << reason << "\n";
            continue;
        }
        std::vector<std::string> variants;
        for (const auto& [phrase, line] : vocabulary.getUserLines())
            if (line == words[i] && phrase != normalized)
                variants.push_back(phrase);
        std::sort(variants.begin(), variants.end());
        std::cout << "accepted\t\"" << words[i] << "\"\t\"" << normalized << "\"\tweight "
                  << vocabulary.getBoostWeights().at(normalized) << "\tvariants:";
        for (const auto& variant : variants)
            std::cout << " \"" << variant << "\"";
        std::cout << "\n";
    }
    for (std::size_t i = tested; i < words.size(); ++i) {
        std::cout << "dropped\t\"" << words[i] << "\"\tbeyond maxContexts\n";
    }
    for (const auto& message : passMessages)
        std::cout << "log\t" << message << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("nivra-cv", [&] { return run(argc, argv); });
}
