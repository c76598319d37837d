/*
 * Turns the argument list into CleanOptions in two stages. One pass sorts the arguments into files
 * and raw option texts; the file count, the model and the level are checked once it has ended,
 * which lets files and options mix in any order. Bad input ends in a UsageError, and no file is
 * opened or looked up here.
 */
#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "UsageError.h"

namespace NIVRA::Clean {

namespace {

constexpr const char* kUsage = R"(Usage: nivra-clean [INPUT OUTPUT] [--model FILE] [--level 0..100]

Removes noise from the audio file INPUT (any rate and channel count; WAV, FLAC or MP3)
and writes the cleaned audio to OUTPUT, a mono 16-bit WAV file at the processing rate
(16, 32 or 48 kHz, the one nearest the input's rate). Without INPUT and OUTPUT it cleans
a built-in example and writes nivra-clean-example.wav (noisy) and
nivra-clean-example-cleaned.wav into the current folder.

  --model FILE    the noise-cancellation model container (default: the built-in model)
  --level N       suppression strength from 0 (none) to 100 (full, the default)
  --help          print this text

Exit status: 0 on success, 1 when the input, the model or the output fails, 2 for a
wrong command line.
)";

// An empty value still fills the slot, so --model= followed by --model x counts as given twice.
void setOnce(std::optional<std::string>& slot, const std::string& name, const std::string& value) {
    if (slot) {
        throw UsageError(name + " is given twice");
    }
    slot = value;
}

}  // namespace

const char* CommandLine::usage() {
    return kUsage;
}

float CommandLine::parseLevel(const std::string& text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The fixed format reads no exponent, so 1e2 stops at the e and fails the end check; inf and
    // nan do parse, and isfinite turns them away.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0.0f ||
        value > 100.0f) {
        throw UsageError("--level must be a number from 0 to 100, not '" + text + "'");
    }
    return value;
}

CleanOptions CommandLine::parse(const std::vector<std::string>& arguments) {
    CleanOptions options;
    std::vector<std::string> files;
    std::optional<std::string> model, level;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        // A lone dash or an empty argument counts as a file; -x is refused here, while a bare --
        // goes on and fails as an unknown option.
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (argument.size() > 1 && argument[0] == '-') {
                throw UsageError("unknown option " + argument);
            }
            files.push_back(argument);
            continue;
        }
        // Without an equals sign substr takes the whole argument; with several, only the first
        // splits, so --model=a=b names the file a=b.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string>* slot = name == "--model" ? &model : name == "--level" ? &level : nullptr;
        if (slot == nullptr) {
            throw UsageError("unknown option " + name);
        }
        if (equals != std::string::npos) {
            setOnce(*slot, name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so --level -5 reaches parseLevel
            // instead of failing as an unknown option.
            setOnce(*slot, name, arguments[++i]);
        } else {
            throw UsageError(name + " needs a value");
        }
    }
    // Help wins over a wrong file count or a bad level, but an unknown option has already thrown
    // in the loop.
    if (options.help) {
        return options;
    }
    if (files.size() == 1 || files.size() > 2) {
        throw UsageError("expected INPUT and OUTPUT, or no file for the built-in example");
    }
    if (files.size() == 2) {
        options.input = files[0];
        options.output = files[1];
    }
    if (model) {
        if (model->empty()) {
            throw UsageError("--model needs a file");
        }
        options.model = *model;
    }
    if (level) {
        options.level = parseLevel(*level);
    }
    return options;
}

}  // namespace NIVRA::Clean
