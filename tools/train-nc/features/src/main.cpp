// nc-features: the training examples of the mask network (features and ideal band
// gains) for a data-set manifest, computed by the main cleaner's feature stage.
#include <charconv>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "NcFeatureDump.h"
#include "tool-support/ToolMain.h"

namespace {

// Printed by help and also handed to runTool in main.
constexpr const char* kUsage = R"(Usage:
  nc-features --manifest MANIFEST --model MODEL.qef --out FEATURES.bin [--limit N]
  nc-features help

For every item of MANIFEST (its "clean" and "mix" WAV files, mono 16-bit PCM at the
model's working rate, or at a third of it and then converted up), runs the feature stage of MODEL's configuration over the mixture
window by window and writes the features and the ideal band gains to FEATURES.bin; the
layout is described in NcFeatureDump.h. --limit takes only the first N items.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

using NIVRA::Tools::UsageError;

// Reads the options as name and value pairs, then loads the configuration, computes the set and
// writes it. When an option is repeated, the last value counts.
int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::string manifest, model, out;
    std::size_t limit = 0;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        // Also catches a lone word that is no option, because the pair is checked before the name.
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
        } else if (args[i] == "--limit") {
            // For an unsigned target from_chars takes no sign and no leading space. It stops
            // without an error at the x of "12x", so the end pointer is compared as well. A value
            // of 0 means no limit.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
            if (error != std::errc() || end != value.data() + value.size()) {
                throw UsageError("--limit needs a whole number, not '" + value + "'");
            }
        } else {
            throw UsageError("unknown option '" + args[i] + "'");
        }
    }
    // An option given with an empty value counts as missing.
    if (manifest.empty() || model.empty() || out.empty()) {
        throw UsageError("--manifest, --model and --out are required");
    }
    // The whole set is computed before write opens the output, so a failure up to then leaves an
    // existing output file untouched.
    const auto config = NIVRA::TrainNc::NcFeatureDump::configOf(model);
    const NIVRA::TrainNc::FeatureSet set = NIVRA::TrainNc::NcFeatureDump::fromManifest(config, manifest, limit);
    NIVRA::TrainNc::NcFeatureDump::write(set, out);
    // The set keeps counts per utterance, so the total for the summary is added up here.
    std::uint64_t windows = 0;
    for (const std::uint64_t w : set.windows) {
        windows += w;
    }
    std::cout << "nc-features: " << set.windows.size() << " utterances, " << windows << " windows, "
              << set.featureCount << " features and " << set.bandCount << " bands per window\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name, so that run sees the options from index 0.
    return NIVRA::Tools::runTool("nc-features", [&] { return run(std::vector<std::string>(argv + 1, argv + argc)); },
                                 std::string("\n") + kUsage);
}
