// nc-quality: runs the noise suppressors on the held-out manifest of the data recipe and
// reports, per input SNR, the SI-SDR and segmental SNR improvements and the processing
// time per 10 ms frame of each. All suppressors run in this one process on the same files.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QualityMetrics.h"
#include "SpeexSuppressor.h"
#include "Suppressor.h"
#include "PcmWavReader.h"
#include "WebrtcSuppressor.h"
#ifdef NIVRA_BENCH_WITH_NC
#include "NivraSuppressor.h"
#endif

namespace fs = std::filesystem;
using namespace NIVRA::Bench;

namespace {

// 20 ms frames for the segmental SNR.
constexpr std::size_t kSegmentSize = kSampleRate / 50;
// Delays searched when aligning a suppressor's output with its input.
constexpr std::size_t kDefaultMaxLag = 1024;
// Files used to find a suppressor's delay: the cleanest ones, where its output is closest to the input.
constexpr std::size_t kLagFiles = 8;

struct Item {
    std::string id;
    double snrDb = 0.0;
    std::vector<float> clean;
    std::vector<float> mix;
};

struct Options {
    fs::path manifest;
    fs::path model;
    fs::path csv = "nc-quality.csv";
    std::size_t maxLag = kDefaultMaxLag;
    std::size_t limit = 0;
};

void usage() {
    std::cerr << "usage: nc-quality --manifest HELDOUT/manifest.json [--model CONTAINER.qef] [--csv OUT.csv]\n"
                 "                  [--max-lag SAMPLES] [--limit FILES]\n";
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--manifest") {
            options.manifest = value();
        } else if (arg == "--model") {
            options.model = value();
        } else if (arg == "--csv") {
            options.csv = value();
        } else if (arg == "--max-lag") {
            options.maxLag = std::stoul(value());
        } else if (arg == "--limit") {
            options.limit = std::stoul(value());
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (options.manifest.empty()) {
        throw std::invalid_argument("--manifest is required");
    }
    return options;
}

std::vector<Item> loadItems(const Options& options) {
    std::ifstream in(options.manifest);
    if (!in) {
        throw std::runtime_error("cannot open " + options.manifest.string());
    }
    const nlohmann::json manifest = nlohmann::json::parse(in);
    const fs::path root = options.manifest.parent_path();
    std::vector<Item> items;
    for (const auto& entry : manifest.at("items")) {
        if (options.limit && items.size() == options.limit) {
            break;
        }
        Item item;
        item.id = entry.at("id").get<std::string>();
        item.snrDb = entry.at("snr_db").get<double>();
        NIVRA::TrainNc::PcmWav clean = NIVRA::TrainNc::PcmWavReader::read(root / entry.at("clean").get<std::string>());
        NIVRA::TrainNc::PcmWav mix = NIVRA::TrainNc::PcmWavReader::read(root / entry.at("mix").get<std::string>());
        if (clean.sampleRate != kSampleRate || mix.sampleRate != kSampleRate ||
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

struct Run {
    std::string name;
    std::vector<std::vector<float>> outputs;
    std::chrono::nanoseconds time{0};
    std::size_t frames = 0;
    std::size_t lag = 0;
};

// Runs a fresh suppressor over each mixture, followed by maxLag samples of silence so
// that a delayed output still covers the whole input. Only the frame calls are timed.
Run runSuppressor(const SuppressorFactory& factory, const std::vector<Item>& items, std::size_t maxLag) {
    Run run;
    run.name = factory.name();
    for (const Item& item : items) {
        std::vector<float> signal = item.mix;
        const std::size_t total = (signal.size() + maxLag + kFrameSize - 1) / kFrameSize * kFrameSize;
        signal.resize(total, 0.0f);
        std::unique_ptr<Suppressor> suppressor = factory.make();
        for (std::size_t start = 0; start < total; start += kFrameSize) {
            const auto begin = std::chrono::steady_clock::now();
            suppressor->process(std::span<float>(signal.data() + start, kFrameSize));
            run.time += std::chrono::steady_clock::now() - begin;
            ++run.frames;
        }
        run.outputs.push_back(std::move(signal));
    }
    return run;
}

// The delay of a suppressor: the lag that best correlates its output with its input,
// summed over the cleanest files.
std::size_t findLag(const Run& run, const std::vector<Item>& items, std::size_t maxLag) {
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].snrDb > items[b].snrDb; });
    order.resize(std::min(order.size(), kLagFiles));
    std::vector<double> score(maxLag + 1, 0.0);
    for (const std::size_t index : order) {
        const std::vector<float>& x = items[index].mix;
        const std::vector<float>& y = run.outputs[index];
        for (std::size_t lag = 0; lag <= maxLag; ++lag) {
            double dot = 0.0, energy = 1e-12;
            for (std::size_t t = 0; t < x.size(); ++t) {
                dot += static_cast<double>(x[t]) * y[t + lag];
                energy += static_cast<double>(y[t + lag]) * y[t + lag];
            }
            score[lag] += dot / std::sqrt(energy);
        }
    }
    return static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
}

struct Row {
    std::size_t files = 0;
    double siSdrIn = 0, siSdrOut = 0, segIn = 0, segOut = 0;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        const std::vector<Item> items = loadItems(options);

        std::vector<std::unique_ptr<SuppressorFactory>> factories;
        factories.push_back(std::make_unique<WebrtcSuppressorFactory>());
        factories.push_back(std::make_unique<SpeexSuppressorFactory>());
#ifdef NIVRA_BENCH_WITH_NC
        if (!options.model.empty()) {
            factories.push_back(std::make_unique<NivraSuppressorFactory>(options.model));
        } else {
            std::cerr << "nc-quality: no --model given, the noise canceller is left out\n";
        }
#else
        if (!options.model.empty()) {
            std::cerr << "nc-quality: built without the noise canceller, --model is ignored\n";
        }
#endif

        std::vector<Run> runs;
        for (const auto& factory : factories) {
            std::cerr << "nc-quality: running " << factory->name() << " on " << items.size() << " files\n";
            runs.push_back(runSuppressor(*factory, items, options.maxLag));
            runs.back().lag = findLag(runs.back(), items, options.maxLag);
        }

        // Per method and input SNR, the means over its files.
        std::map<std::string, std::map<double, Row>> table;
        for (const Run& run : runs) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                const Item& item = items[i];
                const std::span<const float> estimate(run.outputs[i].data() + run.lag, item.clean.size());
                Row& row = table[run.name][item.snrDb];
                ++row.files;
                row.siSdrIn += siSdr(item.clean, item.mix);
                row.siSdrOut += siSdr(item.clean, estimate);
                row.segIn += segmentalSnr(item.clean, item.mix, kSegmentSize);
                row.segOut += segmentalSnr(item.clean, estimate, kSegmentSize);
            }
        }

        std::ofstream csv(options.csv);
        if (!csv) {
            throw std::runtime_error("cannot write " + options.csv.string());
        }
        csv << "method,input_snr_db,files,si_sdr_in_db,si_sdr_out_db,si_sdr_improvement_db,"
               "segsnr_in_db,segsnr_out_db,segsnr_improvement_db,us_per_10ms_frame,percent_of_real_time,delay_samples\n";
        std::printf("%-10s %7s %5s %9s %9s %9s %9s %9s %9s %9s %7s %6s\n", "method", "snr_dB", "files", "SISDR_in",
                    "SISDR_out", "SISDRi", "segSNR_in", "segSNR_ou", "segSNRi", "us/frame", "%RT", "delay");
        for (const Run& run : runs) {
            const double usPerFrame =
                std::chrono::duration<double, std::micro>(run.time).count() / static_cast<double>(run.frames);
            // A 10 ms frame has 10000 us of real time.
            const double percent = usPerFrame / 100.0;
            for (const auto& [snr, sum] : table[run.name]) {
                const double n = static_cast<double>(sum.files);
                const Row mean{sum.files, sum.siSdrIn / n, sum.siSdrOut / n, sum.segIn / n, sum.segOut / n};
                std::printf("%-10s %7.1f %5zu %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %7.3f %6zu\n",
                            run.name.c_str(), snr, mean.files, mean.siSdrIn, mean.siSdrOut,
                            mean.siSdrOut - mean.siSdrIn, mean.segIn, mean.segOut, mean.segOut - mean.segIn,
                            usPerFrame, percent, run.lag);
                csv << run.name << ',' << snr << ',' << mean.files << ',' << mean.siSdrIn << ',' << mean.siSdrOut
                    << ',' << mean.siSdrOut - mean.siSdrIn << ',' << mean.segIn << ',' << mean.segOut << ','
                    << mean.segOut - mean.segIn << ',' << usPerFrame << ',' << percent << ',' << run.lag << '\n';
            }
        }
        std::cerr << "nc-quality: table written to " << options.csv.string() << '\n';
        return 0;
    } catch (const std::invalid_argument& e) {
        std::cerr << "nc-quality: " << e.what() << '\n';
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nc-quality: " << e.what() << '\n';
        return 1;
    }
}
