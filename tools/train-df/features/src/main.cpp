// df-features: the training examples of the deep-filtering network (its inputs, the
// mixture's spectrum and the clean speech's spectrum per window) for a data-set manifest,
// computed by the engine's own pre-processor.
#include <charconv>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DfFeatureDump.h"
#include "tool-support/ToolMain.h"

namespace {

// Printed as it stands, for help and as part of the text handed to runTool, so a change to the
// options in run has to be made here too.
constexpr const char* kUsage = R"(Usage:
  df-features --manifest MANIFEST --model MODEL.qef --out FEATURES.bin [--stride N] [--limit N]
  df-features help

For every item of MANIFEST (its "clean" and "mix" WAV files, mono 16-bit PCM at the
model's working rate), runs the pre-processor of MODEL's deep-filtering configuration over
the mixture and the clean speech window by window and writes the features and spectra to
FEATURES.bin; the layout is described in DfFeatureDump.h. --stride takes every N-th item,
--limit at most N items.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

using NIVRA::Tools::UsageError;

// Accepts only a value that is a number from its first character to its last. "12x" stops at the x
// and is refused, as are an empty value, a sign, a leading space and a number too large for
// size_t.
std::size_t wholeNumber(const std::string& option, const std::string& value) {
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size()) {
        throw UsageError(option + " needs a whole number, not '" + value + "'");
    }
    return n;
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::string manifest, model, out;
    std::size_t stride = 1, limit = 0;
    // Options and values are taken in pairs, so an odd argument at the end has no value and is
    // refused. When an option is repeated, the last value wins.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw UsageError(args[i] + " needs a value");
        }
        const std::string& value = args[i + 1];
        if (args[i] == "--manifest") {
            manifest = value;
        } else if (args[i] == "--model") {
            model = value;
        } else if (args[i] == "--out") {
            out = value;
        } else if (args[i] == "--stride") {
            stride = wholeNumber(args[i], value);
            if (stride == 0) {
                throw UsageError("--stride needs at least 1");
            }
        } else if (args[i] == "--limit") {
            // Unlike the stride, 0 is allowed here and means no limit.
            limit = wholeNumber(args[i], value);
        } else {
            throw UsageError("unknown option '" + args[i] + "'");
        }
    }
    // An option given with an empty value counts as missing. The command line is fully checked
    // before the model is opened.
    if (manifest.empty() || model.empty() || out.empty()) {
        throw UsageError("--manifest, --model and --out are required");
    }
    const auto config = NIVRA::TrainDf::DfFeatureDump::configOf(model);
    const auto set = NIVRA::TrainDf::DfFeatureDump::fromManifest(config, manifest, stride, limit);
    // The output file is opened only now, with the whole set in memory, so a failure while reading
    // the model or the recordings leaves an existing file untouched.
    NIVRA::TrainDf::DfFeatureDump::write(set, out);
    // The sum over the utterances is the number of rows in each feature and spectrum block of the
    // file.
    std::uint64_t windows = 0;
    for (const std::uint64_t w : set.windows) {
        windows += w;
    }
    std::cout << "df-features: " << set.windows.size() << " utterances, " << windows << " windows, " << set.bins
              << " bins, " << set.complexBins << " complex feature bins\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are copied without the program name, and inside the lambda, so that whatever
    // run throws passes through runTool.
    return NIVRA::Tools::runTool("df-features", [&] { return run(std::vector<std::string>(argv + 1, argv + argc)); },
                                 std::string("\n") + kUsage);
}
