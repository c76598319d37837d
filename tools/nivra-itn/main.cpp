// nivra-itn [--class CLASS] [--pii] [--grammars FOLDER | --container FILE] "spoken text"
//
// Prints the written form of one span as the punctuation step's normaliser makes
// it: over the English grammars of the build ("tagger.far", "verbalizer.far" in
// FOLDER), or over the "wfstTagger" and "wfstVerbalizer" entries of a speech
// container. CLASS is the span's semiotic class (PHONE, TELEPHONE and BANKACCOUNT
// take the phone path, ELECTRONIC is an address); --pii masks personal data.
// Errors are one line on stderr and exit code 1 (2 for a wrong command line).
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-asr-processor/WfstInverseNormalizer.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"
#include "tool-support/ToolMain.h"

namespace {

using NIVRA::ASR::WfstInverseNormalizer;

int usage() {
    std::cerr << "usage: nivra-itn [--class CLASS] [--pii] [--grammars FOLDER | --container FILE] \"spoken text\"\n";
    return 2;
}

WfstInverseNormalizer::Blob readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
}

// The grammar entries of a speech container, as the punctuation step gets them.
std::unique_ptr<WfstInverseNormalizer> fromContainer(const std::string& path, bool pii) {
    const NIVRA::QefReader::QefBlobLoader loader(std::wstring(path.begin(), path.end()), true);
    const NIVRA::QefReader::QefConfigReader entries(loader.getConfig());
    const auto entry = [&](const char* name) -> WfstInverseNormalizer::Blob {
        return loader.getFileContent(entries.getFpFileConfigByName(name).at("fileUid").get<std::string>());
    };
    return std::make_unique<WfstInverseNormalizer>(entry("wfstTagger"), entry("wfstVerbalizer"), pii, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::string semioticClass = "PLAIN";
    std::string grammars = NIVRA_ITN_GRAMMARS_DIR;
    std::string container;
    bool pii = false;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pii") {
            pii = true;
        } else if (arg == "--class" && hasValue) {
            semioticClass = argv[++i];
        } else if (arg == "--grammars" && hasValue) {
            grammars = argv[++i];
        } else if (arg == "--container" && hasValue) {
            container = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            texts.push_back(arg);
        }
    }
    if (texts.size() != 1)
        return usage();
    return NIVRA::Tools::runTool("nivra-itn", [&] {
        const std::unique_ptr<WfstInverseNormalizer> normalizer =
            container.empty()
                ? std::make_unique<WfstInverseNormalizer>(readFile(grammars + "/tagger.far"),
                                                          readFile(grammars + "/verbalizer.far"), pii, false)
                : fromContainer(container, pii);
        std::cout << normalizer->inverseNormalize(texts.front(), semioticClass) << "\n";
        return 0;
    });
}
