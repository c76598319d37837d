// nivra-lm-build: turns an ARPA language model into the binary form that the
// speech decoder loads from a model container.
//
//   nivra-lm-build [--type probing|trie] [--quantize BITS] in.arpa out.bin
//
// The output is written beside its final name and renamed into place only when
// the whole model was written.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <lm/model.hh>

#include "tool-support/ToolMain.h"

namespace {

int usage() {
    std::cerr << "usage: nivra-lm-build [--type probing|trie] [--quantize BITS] in.arpa out.bin\n"
                 "  --type      probing (hash tables, the default) or trie (smaller)\n"
                 "  --quantize  bits per probability and back-off, 2..24 (trie only)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string type = "probing";
    int bits = 0;
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value matches only when another argument follows, so a trailing
        // "--type" falls through to the dash branch and ends in the usage text.
        if (arg == "--type" && i + 1 < argc) {
            type = argv[++i];
        } else if (arg == "--quantize" && i + 1 < argc) {
            char* end = nullptr;
            bits = static_cast<int>(std::strtol(argv[++i], &end, 10));
            // The whole argument must be a number: "8x" leaves end at the x and is refused, and an
            // empty argument gives 0, which is below the range. Since 0 can't be entered, it can
            // mean "not quantized" below.
            if (*end != '\0' || bits < 2 || bits > 24) return usage();
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return usage();
        }
    }
    if (input.empty() || output.empty() || (type != "probing" && type != "trie") ||
        (bits != 0 && type != "trie")) {
        return usage();
    }

    const std::string partial = output + ".partial";
    lm::ngram::Config config;
    config.show_progress = false;
    // KenLM keeps only this pointer, so partial must outlive the model's construction and must not
    // be changed before it.
    config.write_mmap = partial.c_str();
    config.write_method = lm::ngram::Config::WRITE_AFTER;
    config.include_vocab = true;
    return NIVRA::Tools::runTool("nivra-lm-build", [&] {
        try {
            if (type == "probing") {
                // The constructor does all the work: it reads the ARPA file and writes the binary
                // one. The model dies at the end of its branch, so it has let go of the partial
                // file before the rename.
                lm::ngram::ProbingModel model(input.c_str(), config);
            } else if (bits == 0) {
                lm::ngram::TrieModel model(input.c_str(), config);
            } else {
                // These widths must be set before the constructor runs, as it reads them from
                // config.
                config.prob_bits = static_cast<uint8_t>(bits);
                config.backoff_bits = static_cast<uint8_t>(bits);
                lm::ngram::QuantTrieModel model(input.c_str(), config);
            }
            std::filesystem::rename(partial, output);
        } catch (...) {
            // The error_code overload doesn't throw, so a failed removal can't replace the
            // exception that is passed on.
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw;
        }
        return 0;
    });
}
