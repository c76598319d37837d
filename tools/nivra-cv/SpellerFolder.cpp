/*
 * Turns a folder of model files into a filled SpellerFolder and, on request, into a decoder.
 * Settings and word lists are read up front, but the tokenizer and networks are read from disk at
 * each makeDecoder call, so the folder must still be in place then.
 */
#include "SpellerFolder.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace NivraCv {

namespace {

std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    // Binary mode keeps the bytes exact; text mode on Windows would turn CR LF into LF and corrupt
    // a network.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An absent file gives an empty set, not a null pointer; one that exists but cannot be opened
// still throws, from readLines.
std::shared_ptr<const NIVRA::ASR::WordSet> readWordSet(const std::filesystem::path& path) {
    auto words = std::make_shared<NIVRA::ASR::WordSet>();
    if (std::filesystem::exists(path)) {
        for (auto& line : readLines(path))
            if (!line.empty())
                words->insert(line);
    }
    return words;
}

NIVRA::ASR::CvCfg readConfig(const std::filesystem::path& path) {
    const auto json = nlohmann::json::parse(readBytes(path));
    NIVRA::ASR::CvCfg cfg{};
    // Checks for the key first so that the error names file and key; a value of the wrong type
    // throws the JSON library's own exception, without the path.
    const auto get = [&](const char* key, auto& value) {
        if (!json.contains(key))
            throw std::runtime_error(path.string() + ": missing \"" + key + "\"");
        json.at(key).get_to(value);
    };
    get("maxContexts", cfg.maxContexts);
    get("maxContextsLength", cfg.maxContextsLength);
    get("wordMinLength", cfg.wordMinLength);
    get("wordWeight", cfg.wordWeight);
    get("applyAsp", cfg.applyAsp);
    get("dModel", cfg.dModel);
    get("filterBeams", cfg.filterBeams);
    get("beamThreshold", cfg.beamThreshold);
    get("aspDecoderBeamWidth", cfg.aspDecoderBeamWidth);
    get("aspAlpha", cfg.aspAlpha);
    get("maxLen", cfg.maxLen);
    get("sosId", cfg.sosId);
    get("eosId", cfg.eosId);
    get("padId", cfg.padId);
    return cfg;
}

std::shared_ptr<NIVRA::INFER::ExecutableNetworkConfiguration> network(const std::filesystem::path& path) {
    auto configuration = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
    configuration->engineType = NIVRA::INFER::InferEngineType::ONNX;
    configuration->name = path.filename().string();
    // The configuration shares ownership of the bytes, so they outlive this call.
    configuration->modelBlob = std::make_shared<std::vector<unsigned char>>(readBytes(path));
    configuration->threadCount = 1;
    return configuration;
}

}  // namespace

// Blank lines are kept, so positions match the file: "a\n\nb\n" gives "a", "", "b", with no extra
// entry for the final line end.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Files with CR LF ends leave a '\r' where the platform does not translate them; it would
        // otherwise become part of the word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

SpellerFolder readSpellerFolder(const std::filesystem::path& dir) {
    SpellerFolder folder;
    folder.dir = dir;
    folder.cfg = readConfig(dir / "cv.json");
    folder.stopWords = readWordSet(dir / "stop-words.txt");
    folder.commonWords = readWordSet(dir / "common-words.txt");
    return folder;
}

// Each call builds a new decoder and throws if one of the four files cannot be opened. stopWords
// is not passed on; callers take it from the folder.
std::shared_ptr<NIVRA::ASR::ASPBeamDecoder> SpellerFolder::makeDecoder() const {
    return std::make_shared<NIVRA::ASR::ASPBeamDecoder>(cfg, commonWords, readBytes(dir / "tokenizer.model"),
                                                        network(dir / "embedding.onnx"), network(dir / "encoder.onnx"),
                                                        network(dir / "decoder.onnx"));
}

}  // namespace NivraCv
