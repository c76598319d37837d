// nc-models: writes the sample model containers (noise cancellation, noise
// cancellation with voice-activity gating, ringtone detection) as files.
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc-models/SampleModels.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::NcModels::NcModelOptions;
using NIVRA::NcModels::RingtoneModelOptions;
using NIVRA::NcModels::SampleModels;

// The band count bounds N from below: 80 bands at three units each need at least 240. The upper
// limits of HZ and C are not in this text; parseShape holds them.
constexpr const char* kUsage = R"(Usage:
  nc-models OUTDIR                  write noise-cancellation.qef, voice-activity.qef and
                                    ringtone.qef with their default sizes into OUTDIR
  nc-models KIND FILE [--units N] [--rate HZ] [--compress-rate C]
                                    write one container; KIND is nc, vad or ringtone, N the
                                    width of its network (at least three units per band:
                                    nc at its defaults has 80 bands), HZ its working rate
                                    (default 16000) and C its band compression (default 3)
  nc-models help                    print this text

The containers are not encrypted. vad is the noise-cancellation container with its
voice-activity classifier.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

using NIVRA::Tools::UsageError;

// Replaces an existing file. A failed open is not checked on its own: it sets the stream's fail
// state, which the later calls leave set for the one test at the end.
void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so this must come before the test of the stream; a disk that
    // fills up during the flush would otherwise go unnoticed.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Parses the whole text as a decimal number or throws UsageError. The option name picks the lower
// limit and appears in the message.
std::int64_t parseCount(const std::string& option, const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A compression rate of 0 (one band per bin) is valid; widths and rates are positive.
    const std::int64_t least = option == "--compress-rate" ? 0 : 1;
    // The end check refuses trailing characters, as in "16k", where from_chars stops after 16
    // without an error. Empty text and values beyond 64 bits come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || value < least) {
        throw UsageError(option + " needs a " + (least ? "positive" : "non-negative") + " whole number, not '" +
                         text + "'");
    }
    return value;
}

// The shape options of one container; those not given keep the kind's defaults.
struct Shape {
    std::optional<std::size_t> units;
    std::optional<std::int32_t> rate;
    std::optional<std::int32_t> compressRate;
};

// Reads option and value pairs from index first on; with nothing there, the shape stays empty. A
// repeated option overrides the earlier one.
Shape parseShape(const std::vector<std::string>& args, std::size_t first) {
    Shape shape;
    for (std::size_t i = first; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw UsageError(args[i] + " needs a value");
        }
        // The value is parsed before the name is looked at, so an unknown option with a bad number
        // is reported for its number.
        const std::int64_t value = parseCount(args[i], args[i + 1]);
        if (args[i] == "--units") {
            shape.units = static_cast<std::size_t>(value);
        } else if (args[i] == "--rate" && value <= 384000) {
            // The limit in the condition is tested on the 64-bit value, so this narrowing cannot
            // change it.
            shape.rate = static_cast<std::int32_t>(value);
        } else if (args[i] == "--compress-rate" && value <= 8) {
            shape.compressRate = static_cast<std::int32_t>(value);
        } else if (args[i] == "--rate" || args[i] == "--compress-rate") {
            // Reached by a known option whose value failed its limit above, such as
            // --compress-rate 9. Without this branch it would be reported as unknown.
            throw UsageError(args[i] + " " + args[i + 1] + " is out of range");
        } else {
            throw UsageError("unknown option '" + args[i] + "'");
        }
    }
    return shape;
}

// A template because the noise-cancellation and ringtone options are separate types that share
// these three field names. Other fields pass through unchanged.
template <typename Options>
Options shaped(Options options, const Shape& shape) {
    options.units = shape.units.value_or(options.units);
    options.workingSampleRate = shape.rate.value_or(options.workingSampleRate);
    options.compressRate = shape.compressRate.value_or(options.compressRate);
    return options;
}

std::vector<unsigned char> build(const std::string& kind, const Shape& shape) {
    if (kind == "nc" || kind == "vad") {
        NcModelOptions options;
        // Set before shaped copies the options, so the flag travels with them into the container.
        options.voiceActivity = kind == "vad";
        return SampleModels::noiseCancellation(shaped(options, shape));
    }
    if (kind == "ringtone") {
        return SampleModels::ringtone(shaped(RingtoneModelOptions{}, shape));
    }
    throw UsageError("unknown kind '" + kind + "'");
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    // Any single argument other than help is taken as the output directory, even one that spells a
    // kind.
    if (args.size() == 1) {
        const fs::path dir = args[0];
        // Creates missing parents too and accepts a directory that already exists.
        fs::create_directories(dir);
        writeFile(dir / "noise-cancellation.qef", build("nc", {}));
        writeFile(dir / "voice-activity.qef", build("vad", {}));
        writeFile(dir / "ringtone.qef", build("ringtone", {}));
        return 0;
    }
    // One argument was handled above, so this catches an empty command line.
    if (args.size() < 2) {
        throw UsageError("wrong arguments");
    }
    // The container is complete before writeFile opens the target, so a refused option or a failed
    // build leaves an existing file as it was. Options are parsed before the kind is checked.
    writeFile(args[1], build(args[0], parseShape(args, 2)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return NIVRA::Tools::runTool(
        "nc-models", [&] { return run(std::vector<std::string>(argv + 1, argv + argc)); }, std::string("\n") + kUsage);
}
