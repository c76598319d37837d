// aec-erle: how much echo the echo canceller removes over a simulated call, per
// echo path, rate and time. The far end (speech-like or steady noise) comes back to
// the microphone through a room after 50 to 300 ms, with near-end noise and two
// stretches of double talk; far-end chunks reach the canceller up to two chunks
// early or late, in bursts, as two graphs' threads deliver them.
//
// ERLE at t is 10 log10 of microphone over output energy in the half second before t
// (never inside double talk). One run goes through the graphs' echo processors.
//
// Usage: aec-erle [--quick]   (--quick: 16 kHz only, fewer paths)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <kiss_fftr.h>

#include "EchoScene.h"
#include "nivra-aec/AEC.h"
#include "processors/AECMonitor.h"
#include "processors/AECProcessor.h"
#include "vms/NivraEchoCancellerSDK.h"

namespace {

constexpr double kSeconds = 60.0;
constexpr double kTimes[] = {2.0, 8.0, 20.0, 40.0, 60.0};
// Double talk, in seconds: between the measuring points.
constexpr double kDoubleTalk[][2] = {{10.0, 16.0}, {44.0, 50.0}};
// Echo at 6 dB below the far end, near-end noise 40 dB below the echo.
constexpr float kEchoLossDb = 6.0f;
constexpr float kNoiseBelowEchoDb = 40.0f;
constexpr float kRt60Ms = 200.0f;

enum class FarEnd { Speech, Noise };

// Processor time of the calling thread, in seconds: on a loaded machine the wall
// clock would count the time other processes ran as the canceller's.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Overlap-add convolution: the rooms are too long for the direct form at 48 kHz.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    std::size_t fft = 1;
    while (fft < 2 * h.size()) {
        fft *= 2;
    }
    const std::size_t block = fft - h.size() + 1;
    kiss_fftr_cfg forward = kiss_fftr_alloc(static_cast<int>(fft), 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(static_cast<int>(fft), 1, nullptr, nullptr);
    std::vector<float> time(fft, 0.0f);
    std::vector<kiss_fft_cpx> room(fft / 2 + 1);
    std::vector<kiss_fft_cpx> spectrum(fft / 2 + 1);
    std::copy(h.begin(), h.end(), time.begin());
    kiss_fftr(forward, time.data(), room.data());
    std::vector<float> y(x.size() + fft, 0.0f);
    for (std::size_t start = 0; start < x.size(); start += block) {
        std::fill(time.begin(), time.end(), 0.0f);
        const std::size_t n = std::min(block, x.size() - start);
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(start), n, time.begin());
        kiss_fftr(forward, time.data(), spectrum.data());
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            const kiss_fft_cpx a = spectrum[k];
            const kiss_fft_cpx b = room[k];
            spectrum[k] = {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
        }
        kiss_fftri(inverse, spectrum.data(), time.data());
        for (std::size_t i = 0; i < fft; ++i) {
            y[start + i] += time[i] / static_cast<float>(fft);
        }
    }
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
    y.resize(x.size());
    return y;
}

struct Call {
    std::vector<float> far;
    std::vector<float> near;  // near-end speech alone
    std::vector<float> mic;   // echo + near-end speech + noise
};

Call makeCall(int rate, float delayMs, FarEnd kind, unsigned seed) {
    const auto total = static_cast<std::size_t>(kSeconds * rate);
    Call call;
    if (kind == FarEnd::Speech) {
        call.far = echo_scene::speechLike(total, rate, seed, 120.0f);
    } else {
        // Steady pink-ish noise.
        std::mt19937 rng(seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        call.far.resize(total);
        float state = 0.0f;
        for (float& v : call.far) {
            state = 0.9f * state + gauss(rng);
            v = 0.03f * state;
        }
    }
    const auto echo = convolve(call.far, echo_scene::roomResponse(rate, delayMs, kRt60Ms, kEchoLossDb, seed + 7));
    const double echoRms = std::sqrt(echo_scene::energy(echo, 0, total) / static_cast<double>(total));
    auto talker = echo_scene::speechLike(total, rate, seed + 100, 210.0f);
    const double talkerRms = std::sqrt(echo_scene::energy(talker, 0, total) / static_cast<double>(total));
    call.near.assign(total, 0.0f);
    for (const auto& span : kDoubleTalk) {
        for (auto i = static_cast<std::size_t>(span[0] * rate); i < static_cast<std::size_t>(span[1] * rate); ++i) {
            // Near-end speech as loud as the echo.
            call.near[i] = static_cast<float>(talker[i] * echoRms / talkerRms);
        }
    }
    std::mt19937 rng(seed + 13);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(echoRms * std::pow(10.0, -kNoiseBelowEchoDb / 20.0)));
    call.mic.resize(total);
    for (std::size_t i = 0; i < total; ++i) {
        call.mic[i] = echo[i] + call.near[i] + gauss(rng);
    }
    return call;
}

// When each far-end chunk is delivered: its own tick moved by up to jitter ticks
// either way, never before the one ahead of it; and in each tick whether the far
// end comes before or after the near end.
struct Schedule {
    std::vector<std::size_t> farTick;
    std::vector<bool> farFirst;
};

Schedule makeSchedule(std::size_t chunks, int jitter, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> offset(-jitter, jitter);
    std::bernoulli_distribution coin(0.5);
    Schedule schedule;
    std::size_t last = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
        const auto tick = static_cast<std::size_t>(std::max<long>(0, static_cast<long>(k) + offset(rng)));
        last = std::max(last, tick);
        schedule.farTick.push_back(last);
        schedule.farFirst.push_back(coin(rng));
    }
    return schedule;
}

// Runs the call tick by tick; deliverFar(k) and processNear(n) do one chunk each.
template <typename DeliverFar, typename ProcessNear>
void drive(std::size_t chunks, const Schedule& schedule, DeliverFar deliverFar, ProcessNear processNear) {
    std::size_t nextFar = 0;
    for (std::size_t tick = 0; tick < chunks; ++tick) {
        const auto releaseFar = [&] {
            while (nextFar < chunks && schedule.farTick[nextFar] <= tick) {
                deliverFar(nextFar++);
            }
        };
        if (schedule.farFirst[tick]) {
            releaseFar();
            processNear(tick);
        } else {
            processNear(tick);
            releaseFar();
        }
    }
}

struct Figures {
    std::vector<double> erle;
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
    drive(
        chunks, makeSchedule(chunks, jitter, seed),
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
    drive(
        frames, makeSchedule(frames, jitter, seed),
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

void printRow(const char* road, int rate, float delayMs, const char* far, int jitter, const Figures& f) {
    std::printf("| %s | %d | %.0f | %s | %d |", road, rate / 1000, delayMs, far, jitter);
    for (double erle : f.erle) {
        std::printf(" %.1f |", erle);
    }
    std::printf(" %.1f / %.1f | %.2f |\n", f.siSdrMic, f.siSdrOut, f.costPercent);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::vector<int> rates = quick ? std::vector<int>{16000} : std::vector<int>{16000, 32000, 48000};
    const std::vector<float> delays = quick ? std::vector<float>{50, 150, 300}
                                            : std::vector<float>{50, 100, 150, 200, 250, 300};
    std::printf("| road | kHz | path (ms) | far end | jitter (chunks) | ERLE 2 s | 8 s | 20 s | 40 s | 60 s | "
                "double-talk SI-SDR mic / out (dB) | cost (%% of a core) |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    unsigned seed = 1;
    for (int rate : rates) {
        for (float delay : delays) {
            ++seed;
            const Call speech = makeCall(rate, delay, FarEnd::Speech, seed);
            printRow("canceller", rate, delay, "speech", 0, runCanceller(speech, rate, 0, seed));
            printRow("canceller", rate, delay, "speech", 2, runCanceller(speech, rate, 2, seed));
            const Call noise = makeCall(rate, delay, FarEnd::Noise, seed);
            printRow("canceller", rate, delay, "noise", 2, runCanceller(noise, rate, 2, seed));
        }
    }
    const int rate = quick ? 16000 : 48000;
    const Call call = makeCall(rate, 250.0f, FarEnd::Speech, 99);
    printRow("processors", rate, 250.0f, "speech", 2, runProcessors(call, rate, 2, 99));
    return 0;
}
