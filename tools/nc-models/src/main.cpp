// nc-models: writes the sample model containers (noise cancellation, noise
// cancellation with voice-activity gating, ringtone detection) as files.
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nc-models/SampleModels.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::NcModels::NcModelOptions;
using NIVRA::NcModels::RingtoneModelOptions;
using NIVRA::NcModels::SampleModels;

constexpr const char* kUsage = R"(Usage:
  nc-models OUTDIR                  write noise-cancellation.qef, voice-activity.qef and
                                    ringtone.qef with their default sizes into OUTDIR
  nc-models KIND FILE [--units N]   write one container; KIND is nc, vad or ringtone, and
                                    N the width of its network (nc: at least 240)
  nc-models help                    print this text

The containers are not encrypted. vad is the noise-cancellation container with its
voice-activity classifier.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::size_t parseUnits(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        throw UsageError("--units needs a positive whole number, not '" + text + "'");
    }
    return value;
}

std::vector<unsigned char> build(const std::string& kind, const std::size_t* units) {
    if (kind == "nc" || kind == "vad") {
        NcModelOptions options;
        options.voiceActivity = kind == "vad";
        if (units != nullptr) {
            options.units = *units;
        }
        return SampleModels::noiseCancellation(options);
    }
    if (kind == "ringtone") {
        RingtoneModelOptions options;
        if (units != nullptr) {
            options.units = *units;
        }
        return SampleModels::ringtone(options);
    }
    throw UsageError("unknown kind '" + kind + "'");
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1) {
        const fs::path dir = args[0];
        fs::create_directories(dir);
        writeFile(dir / "noise-cancellation.qef", build("nc", nullptr));
        writeFile(dir / "voice-activity.qef", build("vad", nullptr));
        writeFile(dir / "ringtone.qef", build("ringtone", nullptr));
        return 0;
    }
    if (args.size() == 2) {
        writeFile(args[1], build(args[0], nullptr));
        return 0;
    }
    if (args.size() == 4 && args[2] == "--units") {
        const std::size_t units = parseUnits(args[3]);
        writeFile(args[1], build(args[0], &units));
        return 0;
    }
    throw UsageError("wrong arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "nc-models: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nc-models: " << e.what() << "\n";
        return 1;
    }
}
