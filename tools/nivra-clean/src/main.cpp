// nivra-clean: the offline noise cleaner. Cleans an audio file, or without arguments
// a built-in example, and prints what it did. Every failure is one line on stderr.
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "CleanJob.h"
#include "CommandLine.h"
#include "ExampleSignal.h"
#include "InstallLayout.h"
#include "UsageError.h"
#include "nivra-common/VmsException.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::Clean;

constexpr const char* kExampleInput = "nivra-clean-example.wav";
constexpr const char* kExampleOutput = "nivra-clean-example-cleaned.wav";

int run(const std::vector<std::string>& arguments) {
    const CleanOptions options = CommandLine::parse(arguments);
    if (options.help) {
        std::cout << CommandLine::usage();
        return 0;
    }
    const fs::path model = options.model ? *options.model : InstallLayout::defaultModel();
    fs::path input, output;
    if (options.input) {
        input = *options.input;
        output = *options.output;
    } else {
        const fs::path speech = InstallLayout::exampleSpeech();
        std::error_code error;
        if (!fs::is_regular_file(speech, error)) {
            throw std::runtime_error("the built-in example's speech is missing: '" + speech.string() +
                                     "' (it is made when the program is built)");
        }
        input = kExampleInput;
        output = kExampleOutput;
        ExampleSignal::write(speech, input);
        std::cout << "example:    wrote the noisy example to " << input.string() << "\n";
    }
    CleanJob::run(input, output, model, options.level).print(std::cout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit would kill the process and leave its partial output behind;
    // ignored, the signal turns into a failed write, which removes it.
    std::signal(SIGXFSZ, SIG_IGN);
    return NIVRA::Tools::runTool("nivra-clean", [&] {
        try {
            return run(std::vector<std::string>(argv + 1, argv + argc));
        } catch (const UsageError& e) {
            throw UsageError(std::string(e.what()) + " (see nivra-clean --help)");
        }
    });
}
