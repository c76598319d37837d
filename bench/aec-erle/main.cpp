// aec-erle: how much echo the echo canceller removes over a simulated call, per
// echo path, rate and time. The far end (speech-like or steady noise) comes back to
// the microphone through a room after 50 to 300 ms, with near-end noise and two
// stretches of double talk; far-end chunks reach the canceller up to two chunks
// early or late, in bursts, as two graphs' threads deliver them.
//
// ERLE at t is 10 log10 of microphone over output energy in the half second before t
// (never inside double talk). One run goes through the graphs' echo processors.
//
// Usage: aec-erle [--quick] [--rate HZ]... [--path MS]... [--trace]
//   --quick: 16 kHz only, fewer paths; --rate, --path: only those rows (the
//   processors' run is left out then); --trace: ERLE of every 100 ms of each row.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "EchoScene.h"
#include "nivra-aec/AEC.h"
#include "processors/AECMonitor.h"
#include "processors/AECProcessor.h"
#include "vms/NivraEchoCancellerSDK.h"

namespace {

constexpr double kTimes[] = {2.0, 8.0, 20.0, 40.0, 60.0};
using echo_scene::Call;
using echo_scene::FarEnd;
using echo_scene::kDoubleTalk;

// Processor time of the calling thread, in seconds: on a loaded machine the wall
// clock would count the time other processes ran as the canceller's.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Figures {
    std::vector<double> erle;
    // ERLE of every 100 ms of the call.
    std::vector<double> trace;
    double siSdrMic = 0.0;
    double siSdrOut = 0.0;
    // Processor time of the canceller's calls over the call's duration.
    double costPercent = 0.0;
};

Figures measure(const Call& call, const std::vector<float>& out, int rate) {
    Figures figures;
    for (double t : kTimes) {
        const auto end = static_cast<std::size_t>(t * rate);
        const auto begin = end - static_cast<std::size_t>(rate / 2);
        figures.erle.push_back(10.0 * std::log10(echo_scene::energy(call.mic, begin, end) /
                                                 std::max(echo_scene::energy(out, begin, end), 1e-20)));
    }
    const auto step = static_cast<std::size_t>(rate / 10);
    for (std::size_t begin = 0; begin + step <= out.size(); begin += step) {
        figures.trace.push_back(10.0 * std::log10(std::max(echo_scene::energy(call.mic, begin, begin + step), 1e-20) /
                                                  std::max(echo_scene::energy(out, begin, begin + step), 1e-20)));
    }
    // The near end kept in the second stretch of double talk.
    const auto begin = static_cast<std::size_t>(kDoubleTalk[1][0] * rate);
    const auto end = static_cast<std::size_t>(kDoubleTalk[1][1] * rate);
    figures.siSdrMic = echo_scene::siSdr(call.near, call.mic, begin, end);
    // The canceller delays the near end by a few milliseconds: compare at its latency.
    figures.siSdrOut = -1000.0;
    std::vector<float> aligned(out.size(), 0.0f);
    for (std::size_t lag = 0; lag < static_cast<std::size_t>(rate / 50); ++lag) {
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(lag), out.end(), aligned.begin());
        figures.siSdrOut = std::max(figures.siSdrOut, echo_scene::siSdr(call.near, aligned, begin, end));
    }
    return figures;
}

Figures runCanceller(const Call& call, int rate, int jitter, unsigned seed) {
    const std::size_t chunk = static_cast<std::size_t>(rate / 100);
    const std::size_t chunks = call.far.size() / chunk;
    const nivra_aec::StreamConfig config{rate, 1, rate / 100};
    std::unique_ptr<nivra_aec::AEC> aec(nivra_aec::AEC::create());
    std::vector<float> out(call.mic.size(), 0.0f);
    double spent = 0.0;
    echo_scene::drive(
        chunks, echo_scene::makeSchedule(chunks, jitter, seed),
        [&](std::size_t k) {
            const double begin = threadSeconds();
            aec->analyze_reverse_stream(&call.far[k * chunk], config);
            spent += threadSeconds() - begin;
        },
        [&](std::size_t n) {
            std::copy_n(&call.mic[n * chunk], chunk, &out[n * chunk]);
            const double begin = threadSeconds();
            aec->process_stream(&out[n * chunk], config, config, &out[n * chunk]);
            spent += threadSeconds() - begin;
        });
    Figures figures = measure(call, out, rate);
    figures.costPercent = 100.0 * spent / (static_cast<double>(chunks) / 100.0);
    return figures;
}

// The same call through the far-end graph's monitor and the near-end graph's
// processor of one id, in 20 ms frames.
Figures runProcessors(const Call& call, int rate, int jitter, unsigned seed) {
    using namespace Nivra::MediaSP;
    const auto spec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{{AudioSampleFormat::Float,
                                                                        static_cast<std::uint32_t>(rate), 1}, 20});
    const std::size_t frame = static_cast<std::size_t>(rate / 50);
    const std::size_t frames = call.far.size() / frame;
    AECMonitor monitor("bench", false, {}, spec, NivraEchoCancellerSDK::GetSDKInstance("bench"));
    AECProcessor processor("bench", false, {}, spec, NivraEchoCancellerSDK::GetSDKInstance("bench"));
    monitor.Start("far");
    processor.Start("near");
    std::vector<float> out(call.mic.size(), 0.0f);
    std::vector<float> farFrame(frame);
    double spent = 0.0;
    const auto run = [&spent](IProcessor& step, float* samples, std::size_t count) {
        const double begin = threadSeconds();
        step.ProcessFrame(MediaFrameBuffer{count * sizeof(float), reinterpret_cast<std::uint8_t*>(samples)},
                          [](const MediaFrameBuffer&) {});
        spent += threadSeconds() - begin;
    };
    echo_scene::drive(
        frames, echo_scene::makeSchedule(frames, jitter, seed),
        [&](std::size_t k) {
            std::copy_n(&call.far[k * frame], frame, farFrame.data());
            run(monitor, farFrame.data(), frame);
        },
        [&](std::size_t n) {
            std::copy_n(&call.mic[n * frame], frame, &out[n * frame]);
            run(processor, &out[n * frame], frame);
        });
    processor.Stop();
    monitor.Stop();
    Figures figures = measure(call, out, rate);
    figures.costPercent = 100.0 * spent / (static_cast<double>(frames) / 50.0);
    return figures;
}

bool tracing = false;

void printRow(const char* road, int rate, float delayMs, const char* far, int jitter, const Figures& f) {
    std::printf("| %s | %d | %.0f | %s | %d |", road, rate / 1000, delayMs, far, jitter);
    for (double erle : f.erle) {
        std::printf(" %.1f |", erle);
    }
    std::printf(" %.1f / %.1f | %.2f |\n", f.siSdrMic, f.siSdrOut, f.costPercent);
    if (tracing) {
        std::printf("trace %s %d kHz %.0f ms %s jitter %d (ERLE per 100 ms from 0 s):", road, rate / 1000, delayMs, far,
                    jitter);
        for (double erle : f.trace) {
            std::printf(" %.1f", erle);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: aec-erle [--quick] [--rate HZ] [--path MS] [--trace]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<int> rates;
    std::vector<float> delays;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--trace") {
            tracing = true;
        } else if (arg == "--rate" && i + 1 < argc) {
            rates.push_back(std::atoi(argv[++i]));
        } else if (arg == "--path" && i + 1 < argc) {
            delays.push_back(static_cast<float>(std::atof(argv[++i])));
        } else {
            return usage();
        }
    }
    const std::vector<int> allRates = quick ? std::vector<int>{16000} : std::vector<int>{16000, 32000, 48000};
    const std::vector<float> allDelays = quick ? std::vector<float>{50, 150, 300}
                                               : std::vector<float>{50, 100, 150, 200, 250, 300};
    const bool selected = !rates.empty() || !delays.empty();
    std::printf("| road | kHz | path (ms) | far end | jitter (chunks) | ERLE 2 s | 8 s | 20 s | 40 s | 60 s | "
                "double-talk SI-SDR mic / out (dB) | cost (%% of a core) |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // Each row keeps the seed it has in the full run, so that a selected row is the same call.
    unsigned seed = 1;
    for (int rate : {16000, 32000, 48000}) {
        for (float delay : {50.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f}) {
            ++seed;
            const auto chosen = [](const auto& wanted, auto value) {
                return std::find(wanted.begin(), wanted.end(), value) != wanted.end();
            };
            if (!chosen(rates.empty() ? allRates : rates, rate) ||
                !chosen(delays.empty() ? allDelays : delays, delay)) {
                continue;
            }
            const Call speech = echo_scene::makeCall(rate, delay, FarEnd::Speech, seed);
            printRow("canceller", rate, delay, "speech", 0, runCanceller(speech, rate, 0, seed));
            printRow("canceller", rate, delay, "speech", 2, runCanceller(speech, rate, 2, seed));
            const Call noise = echo_scene::makeCall(rate, delay, FarEnd::Noise, seed);
            printRow("canceller", rate, delay, "noise", 2, runCanceller(noise, rate, 2, seed));
        }
    }
    if (!selected) {
        const int rate = quick ? 16000 : 48000;
        const Call call = echo_scene::makeCall(rate, 250.0f, FarEnd::Speech, 99);
        printRow("processors", rate, 250.0f, "speech", 2, runProcessors(call, rate, 2, 99));
    }
    return 0;
}
