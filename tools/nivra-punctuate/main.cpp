// nivra-punctuate: the punctuated, capitalised text of recognised words and the spans
// the inverse normaliser rewrote, through the punctuation stage of a speech container.
//
//   nivra-punctuate [--model container] < words.txt
//
// The words are read from the standard input, separated by white space, as the
// recogniser writes them (lower case, no marks). Errors are one line on stderr and
// exit code 1 (2 for a wrong command line).
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrConfigReader.h"
#include "nivra-asr-processor/PunctuatorCapitalizer.h"
#include "tool-support/ToolMain.h"

namespace {

constexpr const char* kUsage = "usage: nivra-punctuate [--model container] < words.txt";

using NIVRA::Tools::UsageError;

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A word with its case label ('U' first letter, 'A' all letters) and its mark.
std::string written(std::string word, char capit, char punct, const NIVRA::ASR::PcCfg& cfg) {
    if (capit == 'A') {
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!word.empty() && !cfg.upperId.empty() && capit == cfg.upperId[0]) {
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
    if (cfg.punctMarks.find(punct) != std::string::npos)
        word += punct;
    return word;
}

int run(int argc, char** argv) {
    std::string model = NIVRA_PUNCTUATE_DEFAULT_MODEL;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model") {
            if (i + 1 >= argc)
                throw UsageError("--model needs a container");
            model = argv[++i];
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    const std::vector<unsigned char> blob = readFile(model);
    NIVRA::ASR::AsrConfig config;
    config.blob = blob.data();
    config.blobSize = blob.size();
    config.enablePc = true;
    config.enableItn = true;
    NIVRA::ASR::AsrConfigReader reader(config);
    reader.read();
    const NIVRA::ASR::AsrParams params = reader.getFpConfig();
    NIVRA::ASR::PunctuatorCapitalizer punctuator(reader, params, true, false, false);

    const std::vector<std::string> words{std::istream_iterator<std::string>(std::cin),
                                         std::istream_iterator<std::string>()};
    const auto labels = punctuator.getLabels(words, std::vector<std::string>(words.size()));
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i ? " " : "") + written(words[i], labels.capitLabels[i], labels.punctLabels[i], params.pc);
    std::cout << text << "\n";
    for (const auto& span : labels.wfstSpans)
        std::cout << "span " << span.startIndex << " " << span.endIndex << " " << span.text << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool("nivra-punctuate", [&] { return run(argc, argv); }, kUsage);
}
