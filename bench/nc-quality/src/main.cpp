// nc-quality: runs the noise suppressors on the held-out manifest of the data recipe, at
// 16 and 48 kHz, and reports per speech source, per noise kind, per package of recorded speech
// and of recorded noise, and per input SNR: the SI-SDR
// improvement, the change of the speech level (measured on the speech component of the
// output), the noise reduction where no speech is present, and the cost per 10 ms frame.
// All suppressors run in this one process (the WebAssembly peer in one Node child) on the
// same files.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "PcmWavReader.h"
#include "QualityMetrics.h"
#include "RateConverter.h"
#include "RnnoiseSuppressor.h"
#include "SpeexSuppressor.h"
#include "Suppressor.h"
#include "WebrtcSuppressor.h"
#ifdef NIVRA_BENCH_WITH_NC
#include "NivraSuppressor.h"
#endif

namespace fs = std::filesystem;
using namespace NIVRA::Bench;

namespace {

// The rate the manifest's files must have: loadItems refuses others, and atRate converts up from
// it.
constexpr int kDataRate = 16000;
// Delays searched when aligning a suppressor's output with its input.
constexpr double kDefaultMaxLagMs = 64.0;
// The delay is searched on the first seconds of the cleanest files, where a suppressor's
// output is closest to its input.
constexpr std::size_t kLagFiles = 4;
// Only bounds the input samples compared for each lag, 64000 at 16 kHz and 192000 at 48 kHz;
// shorter files are used whole.
constexpr double kLagSeconds = 4.0;
// Real speech in real noise (any recorded kind), reported on its own.
constexpr const char* kRealSource = "recorded";
constexpr std::string_view kRealNoisePrefix = "recorded-";

// One manifest entry with its audio. clean and mix have equal length, checked on loading and kept
// by atRate, so one index means the same moment in both.
struct Item {
    // The packages are empty where the speech or the noise was not recorded.
    std::string id, source, kind, speechPackage, noisePackage;
    // Part of the result key and compared exactly, so files are grouped together only when their
    // manifest values are identical.
    double snrDb = 0.0;
    std::vector<float> clean, mix;
};

struct Options {
    fs::path manifest, csv = "nc-quality.csv";
    // Containers of this project's canceller (mask or deep-filtering models), each under its
    // method name; several of them are compared in one run.
    std::vector<std::pair<std::string, fs::path>> models;
    // The rates are run in this order, and --rates replaces the whole list.
    std::vector<int> rates = {16000, 48000};
    double maxLagMs = kDefaultMaxLagMs;
    // Zero means that the whole manifest is used.
    std::size_t limit = 0;
    bool rnnoise = true;
    std::string node = "node";
    fs::path rnnoiseScript = NIVRA_BENCH_RNNOISE_SCRIPT;
    fs::path rnnoiseModule;
};

void usage() {
    std::cerr << "usage: nc-quality --manifest HELDOUT/manifest.json [--model [NAME=]CONTAINER.qef]...\n"
                 "                  [--df-model [NAME=]CONTAINER.qef]...\n"
                 "                  [--csv OUT.csv]\n"
                 "                  [--rates 16000,48000] [--max-lag-ms MS] [--limit FILES]\n"
                 "                  [--rnnoise-module DIR] [--node NODE] [--no-rnnoise]\n";
}

// An XDG_CACHE_HOME that is set but empty counts as unset. The root is then .cache under HOME, or
// under the current directory when HOME is missing too.
fs::path defaultRnnoiseModule() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path root = cache && *cache ? fs::path(cache) : fs::path(home ? home : ".") / ".cache";
    return root / "nivra-nc-quality" / "node_modules" / "@jitsi" / "rnnoise-wasm";
}

Options parse(int argc, char** argv) {
    Options options;
    options.rnnoiseModule = defaultRnnoiseModule();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option itself. An option at the very end throws.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--manifest") {
            options.manifest = value();
        } else if (arg == "--model" || arg == "--df-model") {
            // NAME=PATH names the method; a name has no '/', so a plain path stays a path.
            const std::string given = value();
            const auto equals = given.find('=');
            // The '=' has to come after at least one character and before any '/'. In "a=m/x.qef"
            // it is at 1 and the slash at 3, so the name is "a"; in "m/a=1.qef" the slash comes
            // first and the whole text is a path. Without a slash, find returns npos, the largest
            // value, so "a=x.qef" is named as well.
            const bool named = equals != std::string::npos && equals > 0 &&
                               given.find('/') > equals;
            const std::string name = named ? given.substr(0, equals) : arg == "--model" ? "nivra-nc" : "nivra-df";
            // Results are keyed by method name, so two models of one name would be merged into the
            // same rows. Two unnamed --model options collide here as well, since both get the
            // default name.
            for (const auto& [other, path] : options.models) {
                if (other == name) {
                    throw std::invalid_argument("two models are named " + name + "; name them NAME=PATH");
                }
            }
            options.models.emplace_back(name, named ? given.substr(equals + 1) : given);
        } else if (arg == "--csv") {
            options.csv = value();
        } else if (arg == "--rates") {
            // The defaults go first, so the option replaces them instead of adding to them. An
            // empty list is caught after the loop.
            options.rates.clear();
            std::stringstream list(value());
            for (std::string rate; std::getline(list, rate, ',');) {
                const int r = std::stoi(rate);
                if (r != 16000 && r != 48000) {
                    throw std::invalid_argument("--rates takes 16000 and 48000");
                }
                options.rates.push_back(r);
            }
        } else if (arg == "--max-lag-ms") {
            options.maxLagMs = std::stod(value());
        } else if (arg == "--limit") {
            options.limit = std::stoul(value());
        } else if (arg == "--rnnoise-module") {
            options.rnnoiseModule = value();
        } else if (arg == "--node") {
            options.node = value();
        } else if (arg == "--no-rnnoise") {
            options.rnnoise = false;
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (options.manifest.empty()) {
        throw std::invalid_argument("--manifest is required");
    }
    // Written as a negated comparison so that a NaN, which std::stod accepts as text, is refused
    // along with zero and negative values.
    if (options.rates.empty() || !(options.maxLagMs > 0.0)) {
        throw std::invalid_argument("--rates and --max-lag-ms need values");
    }
    return options;
}

std::vector<Item> loadItems(const Options& options) {
    std::ifstream in(options.manifest);
    if (!in) {
        throw std::runtime_error("cannot open " + options.manifest.string());
    }
    const nlohmann::json manifest = nlohmann::json::parse(in);
    // The clean and mix paths in the manifest are taken relative to the folder that holds it.
    const fs::path root = options.manifest.parent_path();
    std::vector<Item> items;
    for (const auto& entry : manifest.at("items")) {
        // Tested before the entry is read, so a limit of 10 loads ten pairs of files and leaves
        // the rest untouched.
        if (options.limit && items.size() == options.limit) {
            break;
        }
        Item item;
        // Fields read with at() are required, and a missing one throws. Those read with value()
        // fall back to a default.
        item.id = entry.at("id").get<std::string>();
        item.snrDb = entry.at("snr_db").get<double>();
        // Manifests of the first recipe name neither; all their speech came from espeak-ng.
        item.source = entry.value("source", std::string("espeak"));
        item.kind = entry.value("noise_kind", std::string("unknown"));
        item.speechPackage = entry.value("speech_package", std::string());
        item.noisePackage = entry.value("noise_package", std::string());
        NIVRA::TrainNc::PcmWav clean = NIVRA::TrainNc::PcmWavReader::read(root / entry.at("clean").get<std::string>());
        NIVRA::TrainNc::PcmWav mix = NIVRA::TrainNc::PcmWavReader::read(root / entry.at("mix").get<std::string>());
        // The metrics compare clean and mix sample by sample, and atRate only knows how to start
        // from 16 kHz, so both conditions are enforced once here.
        if (clean.sampleRate != kDataRate || mix.sampleRate != kDataRate ||
            clean.samples.size() != mix.samples.size()) {
            throw std::runtime_error(item.id + ": expected 16 kHz clean and mixture files of equal length");
        }
        // The reader keeps the 16-bit scale; the suppressors here take [-1, 1].
        for (auto* samples : {&clean.samples, &mix.samples}) {
            for (float& sample : *samples) {
                sample /= 32768.0f;
            }
        }
        item.clean = std::move(clean.samples);
        item.mix = std::move(mix.samples);
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        throw std::runtime_error("the manifest holds no items");
    }
    return items;
}

// The items at another rate: the 16 kHz files converted up, sample-aligned.
std::vector<Item> atRate(const std::vector<Item>& items, int rate) {
    std::vector<Item> converted = items;
    // At 16 kHz the items are plain copies. Otherwise the factor is fixed at three, which fits
    // because parse admits 48000 as the only other rate.
    if (rate != kDataRate) {
        for (Item& item : converted) {
            item.clean = upsample3(item.clean);
            item.mix = upsample3(item.mix);
        }
    }
    return converted;
}

// One method's results at one rate. outputs[i] belongs to items[i] and is longer than it, because
// of the added silence. lag stays zero until findLag's result is stored in it, and it holds for
// all the files.
struct Run {
    std::string name;
    std::vector<std::vector<float>> outputs;
    CleanCost cost;
    std::size_t lag = 0;
};

// Runs a fresh suppressor over each mixture, followed by maxLag samples of silence so
// that a delayed output still covers the whole input.
Run runSuppressor(const SuppressorFactory& factory, const std::vector<Item>& items, int rate, std::size_t maxLag) {
    Run run;
    run.name = factory.name();
    const std::size_t frame = frameSizeOf(rate);
    for (const Item& item : items) {
        std::vector<float> signal = item.mix;
        // Adds maxLag and rounds up to whole frames, as clean() requires. With 16000 samples, a
        // maxLag of 1024 and frames of 160, the 17024 samples needed become 107 frames, or 17120
        // samples. Rounding down could leave the output too short for the largest lag.
        signal.resize((signal.size() + maxLag + frame - 1) / frame * frame, 0.0f);
        // Works in place, so signal holds the output afterwards. The cost includes the frames of
        // added silence, in both the time and the frame count.
        const CleanCost cost = factory.clean(signal, rate);
        run.cost.time += cost.time;
        run.cost.frames += cost.frames;
        run.outputs.push_back(std::move(signal));
    }
    return run;
}

// The delay of a suppressor: the lag that best correlates its output with its input.
std::size_t findLag(const Run& run, const std::vector<Item>& items, int rate, std::size_t maxLag) {
    // Sorts indices instead of items, because the same index is needed to find the matching output
    // in run.outputs.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The stable sort keeps manifest order among files of equal SNR, so the choice of files is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].snrDb > items[b].snrDb; });
    order.resize(std::min(order.size(), kLagFiles));
    const auto span = static_cast<std::size_t>(kLagSeconds * rate);
    // One total for each lag from 0 to maxLag, both included, which is why the size is one more
    // than maxLag.
    std::vector<double> score(maxLag + 1, 0.0);
    for (const std::size_t index : order) {
        const std::vector<float>& x = items[index].mix;
        const std::vector<float>& y = run.outputs[index];
        // The limit comes from the input alone. runSuppressor made each output at least maxLag
        // samples longer than its input, so y[t + lag] stays in range even at the largest lag.
        const std::size_t n = std::min(x.size(), span);
        for (std::size_t lag = 0; lag <= maxLag; ++lag) {
            // Dividing by the root of the output's energy keeps a lag from winning just because
            // its window is loud. The input's energy is the same for every lag of a file, so it is
            // left out. The small starting value avoids 0/0 when the output window is silent.
            double dot = 0.0, energy = 1e-12;
            for (std::size_t t = 0; t < n; ++t) {
                dot += static_cast<double>(x[t]) * y[t + lag];
                energy += static_cast<double>(y[t + lag]) * y[t + lag];
            }
            // The scores of the chosen files are summed, so they settle on one common delay
            // instead of one each.
            score[lag] += dot / std::sqrt(energy);
        }
    }
    // max_element returns the first maximum, so a tie goes to the shorter delay, and an output
    // that is silent throughout gets a lag of 0.
    return static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
}

// The figures for one file under one method. noiseReductionDb is NaN when the clean signal has no
// frame free of speech.
struct Measures {
    double siSdrIn = 0, siSdrOut = 0, levelDb = 0, noiseReductionDb = 0;
};

// The files that fall under one key. A row enters the map only together with its first file, so it
// is never empty there; levelP5 depends on this, since it reads an element without checking.
struct Row {
    std::vector<Measures> files;

    // The member pointer selects which figure is averaged. NaN values are left out of both the sum
    // and the count, so 10, NaN and 20 give 15, and NaN comes back only when no file has a value.
    double mean(double Measures::*field) const {
        double sum = 0.0;
        std::size_t n = 0;
        for (const Measures& m : files) {
            if (!std::isnan(m.*field)) {
                sum += m.*field;
                ++n;
            }
        }
        return n ? sum / static_cast<double>(n) : std::nan("");
    }
    // The 5th percentile of the speech level change: the files where most speech was lost.
    double levelP5() const {
        std::vector<double> levels;
        for (const Measures& m : files) {
            levels.push_back(m.levelDb);
        }
        std::sort(levels.begin(), levels.end());
        // Takes an actual file's value, rounding the index down without interpolating. With 100
        // files, 0.05 * 99 is 4.95, so index 4, the fifth lowest, is used; with 20 files 0.95
        // becomes 0, the lowest of all.
        return levels[static_cast<std::size_t>(std::floor(0.05 * static_cast<double>(levels.size() - 1)))];
    }
};

// (rate, method, group, value, input SNR); group is "all", "source", "kind", "speech-package",
// "noise-package" or "pair".
using Key = std::tuple<int, std::string, std::string, std::string, double>;

// Both branches give at least 8 characters, so a missing value lines up with the numbers around
// it.
std::string cell(double v) {
    char text[16];
    if (std::isnan(v)) {
        std::snprintf(text, sizeof text, "%8s", "-");
    } else {
        std::snprintf(text, sizeof text, "%8.2f", v);
    }
    return text;
}

// One table per rate and input SNR: a line per group value, a column per method.
void printTable(const std::map<Key, Row>& rows, const std::vector<std::string>& methods, int rate, double snr,
                const std::string& title, double (*measure)(const Row&)) {
    std::printf("\n%s, %d Hz, input SNR %.0f dB\n%-44s", title.c_str(), rate, snr, "");
    for (const std::string& method : methods) {
        std::printf(" %10s", method.c_str());
    }
    std::printf("\n");
    // Gathers the group values found under any method, each once and in sorted order, so that all
    // the methods share the same lines.
    std::set<std::pair<std::string, std::string>> groups;
    for (const auto& [key, row] : rows) {
        // Exact comparison of the doubles works because snr was itself taken from these keys.
        if (std::get<0>(key) == rate && std::get<4>(key) == snr) {
            groups.insert({std::get<2>(key), std::get<3>(key)});
        }
    }
    for (const auto& [group, value] : groups) {
        std::printf("%-44s", (group == "all" ? std::string("all") : group + " " + value).c_str());
        for (const std::string& method : methods) {
            const auto it = rows.find({rate, method, group, value, snr});
            // Three spaces and an 8-character cell match the 11 characters of a method's heading.
            // find is used since the map is const, and a combination without files shows a dash.
            std::printf("   %s", it == rows.end() ? "       -" : cell(measure(it->second)).c_str());
        }
        std::printf("\n");
    }
}

}  // namespace

// Loads the files once, then for each rate runs every method over all of them, finds its delay,
// measures the aligned output and sorts the figures into rows. The CSV and the tables are written
// from rows and costs after the last run. Returns 2 with the usage text for an invalid argument
// and 1 for other exceptions.
int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        const std::vector<Item> items16 = loadItems(options);

        std::vector<std::unique_ptr<SuppressorFactory>> factories;
        factories.push_back(std::make_unique<WebrtcSuppressorFactory>());
        factories.push_back(std::make_unique<SpeexSuppressorFactory>());
        if (options.rnnoise) {
            factories.push_back(std::make_unique<RnnoiseSuppressorFactory>(options.node, options.rnnoiseScript,
                                                                           options.rnnoiseModule));
        }
#ifdef NIVRA_BENCH_WITH_NC
        for (const auto& [name, path] : options.models) {
            factories.push_back(std::make_unique<NivraSuppressorFactory>(path, name));
        }
        if (options.models.empty()) {
            std::cerr << "nc-quality: no --model or --df-model given, the noise canceller is left out\n";
        }
#else
        if (!options.models.empty()) {
            std::cerr << "nc-quality: built without the noise canceller, --model and --df-model are ignored\n";
        }
#endif
        // Keeps the order in which the factories were added, which becomes the order of the
        // columns in the tables.
        std::vector<std::string> methods;
        for (const auto& factory : factories) {
            methods.push_back(factory->name());
        }

        std::map<Key, Row> rows;
        // Per rate and method: the delay found and the cost per 10 ms frame in microseconds.
        std::map<std::pair<int, std::string>, std::pair<std::size_t, double>> costs;
        for (const int rate : options.rates) {
            const std::vector<Item> items = atRate(items16, rate);
            // Converts milliseconds to samples at the current rate: 64 ms is 1024 samples at 16
            // kHz and 3072 at 48 kHz.
            const auto maxLag = static_cast<std::size_t>(options.maxLagMs * rate / 1000.0);
            // Two frames, or 20 ms: 320 samples at 16 kHz and 960 at 48 kHz. It is the frame
            // length in which noiseReductionDb looks for the absence of speech.
            const std::size_t segment = frameSizeOf(rate) * 2;
            for (const auto& factory : factories) {
                std::cerr << "nc-quality: running " << factory->name() << " at " << rate << " Hz on " << items.size()
                          << " files\n";
                Run run = runSuppressor(*factory, items, rate, maxLag);
                // Has to come before the measuring, because every estimate below starts at this
                // lag.
                run.lag = findLag(run, items, rate, maxLag);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const Item& item = items[i];
                    // Drops the delay from the front and cuts the view to the clean signal's
                    // length, so that equal indices mean equal times. It fits in the output
                    // because lag is at most maxLag. The span refers to run.outputs and copies
                    // nothing.
                    const std::span<const float> estimate(run.outputs[i].data() + run.lag, item.clean.size());
                    const Measures m{siSdr(item.clean, item.mix), siSdr(item.clean, estimate),
                                     speechLevelChangeDb(item.clean, estimate),
                                     noiseReductionDb(item.clean, item.mix, estimate, segment)};
                    // Each file is counted under several keys at once: these three, plus the
                    // package and pair groups that apply. The groups therefore overlap, and their
                    // file counts must not be added up.
                    rows[{rate, run.name, "all", "all", item.snrDb}].files.push_back(m);
                    rows[{rate, run.name, "source", item.source, item.snrDb}].files.push_back(m);
                    rows[{rate, run.name, "kind", item.kind, item.snrDb}].files.push_back(m);
                    if (!item.speechPackage.empty()) {
                        rows[{rate, run.name, "speech-package", item.speechPackage, item.snrDb}].files.push_back(m);
                    }
                    if (!item.noisePackage.empty()) {
                        rows[{rate, run.name, "noise-package", item.noisePackage, item.snrDb}].files.push_back(m);
                    }
                    if (item.source == kRealSource && item.kind.starts_with(kRealNoisePrefix)) {
                        rows[{rate, run.name, "pair", "real-in-real", item.snrDb}].files.push_back(m);
                    }
                }
                // At least one frame is assumed, to avoid dividing by zero. A total of 2 ms over
                // 100 frames gives 20 us per frame.
                const double usPerFrame = std::chrono::duration<double, std::micro>(run.cost.time).count() /
                                          static_cast<double>(std::max<std::size_t>(1, run.cost.frames));
                costs[{rate, run.name}] = {run.lag, usPerFrame};
            }
        }

        std::ofstream csv(options.csv);
        if (!csv) {
            throw std::runtime_error("cannot write " + options.csv.string());
        }
        csv << "sample_rate,method,group,value,input_snr_db,files,si_sdr_in_db,si_sdr_out_db,si_sdr_improvement_db,"
               "speech_level_change_db,speech_level_change_p5_db,noise_reduction_db,us_per_10ms_frame,"
               "percent_of_real_time,delay_samples\n";
        for (const auto& [key, row] : rows) {
            const auto& [rate, method, group, value, snr] = key;
            // The cost is measured per rate and method, not per group, so the same figures repeat
            // on every CSV line of that method at that rate.
            const auto& [lag, usPerFrame] = costs.at({rate, method});
            // A 10 ms frame has 10000 us of real time.
            csv << rate << ',' << method << ',' << group << ',' << value << ',' << snr << ',' << row.files.size()
                << ',' << row.mean(&Measures::siSdrIn) << ',' << row.mean(&Measures::siSdrOut) << ','
                << row.mean(&Measures::siSdrOut) - row.mean(&Measures::siSdrIn) << ','
                << row.mean(&Measures::levelDb) << ',' << row.levelP5() << ','
                << row.mean(&Measures::noiseReductionDb) << ',' << usPerFrame << ',' << usPerFrame / 100.0 << ','
                << lag << '\n';
        }

        // Collects the distinct input SNRs in rising order, which is the order of the tables.
        std::set<double> snrs;
        for (const auto& [key, row] : rows) {
            snrs.insert(std::get<4>(key));
        }
        for (const int rate : options.rates) {
            for (const double snr : snrs) {
                // The lambdas capture nothing, so they convert to the plain function pointer that
                // printTable takes.
                printTable(rows, methods, rate, snr, "SI-SDR improvement (dB)", [](const Row& r) {
                    return r.mean(&Measures::siSdrOut) - r.mean(&Measures::siSdrIn);
                });
                printTable(rows, methods, rate, snr, "speech level change (dB, mean)",
                           [](const Row& r) { return r.mean(&Measures::levelDb); });
                printTable(rows, methods, rate, snr, "speech level change (dB, 5th percentile)",
                           [](const Row& r) { return r.levelP5(); });
                printTable(rows, methods, rate, snr, "noise reduction without speech (dB)",
                           [](const Row& r) { return r.mean(&Measures::noiseReductionDb); });
            }
            std::printf("\ncost at %d Hz (us per 10 ms frame, %% of one core, delay in samples):\n", rate);
            for (const std::string& method : methods) {
                // The table names come from the same factories that filled costs, so at() finds an
                // entry for each rate and method.
                const auto& [lag, usPerFrame] = costs.at({rate, method});
                std::printf("  %-10s %8.1f %7.3f %6zu\n", method.c_str(), usPerFrame, usPerFrame / 100.0, lag);
            }
        }
        std::cerr << "nc-quality: table written to " << options.csv.string() << '\n';
        return 0;
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument derives from std::exception, so this handler has to stand before
        // the general one for the usage text to appear.
        std::cerr << "nc-quality: " << e.what() << '\n';
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nc-quality: " << e.what() << '\n';
        return 1;
    }
}
