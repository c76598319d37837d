#pragma once
// A speller folder, as the recipe in tools/train-asp and the test fixtures write it,
// until the speech container holds these entries: "cv.json" (the "cvCfg" settings the
// vocabulary and the speller read, all required), "tokenizer.model", "embedding.onnx",
// "encoder.onnx", "decoder.onnx", and optionally "stop-words.txt" and
// "common-words.txt" (one word a line).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nivra-asr-processor/ASPBeamDecoder.h"
#include "nivra-asr-processor/AspSpelling.h"
#include "nivra-asr-processor/AsrParams.h"

namespace NivraCv {

struct SpellerFolder {
    std::filesystem::path dir;
    NIVRA::ASR::CvCfg cfg{};
    std::shared_ptr<const NIVRA::ASR::WordSet> stopWords;
    std::shared_ptr<const NIVRA::ASR::WordSet> commonWords;

    // Loads the networks and the tokenizer (on the ONNX Runtime back end, one thread).
    std::shared_ptr<NIVRA::ASR::ASPBeamDecoder> makeDecoder() const;
};

// Throws std::runtime_error naming the file on a missing file or key.
SpellerFolder readSpellerFolder(const std::filesystem::path& dir);

// The lines of a text file, without line ends.
std::vector<std::string> readLines(const std::filesystem::path& path);

}  // namespace NivraCv
