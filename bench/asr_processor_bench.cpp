// Cost of the speech processor per second of audio: one stream of 16 kHz audio in
// 10 ms frames through features, the acoustic network, the beam search (beam 32 of the
// container's configuration) and the words, on one thread. x_real_time is seconds of
// audio per second of one core (goal: at least 20); peak_rss_mb the process's peak
// resident memory (goal: under 200 MB per processor).
//
// The container is NIVRA_ASR_MODEL when set, else the tone-alphabet fixture, whose
// network is tiny: its figures measure everything but a real network's cost.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"

namespace {

namespace STT = NIVRA::SpeechToText::ASR;

constexpr int kRate = 16000;
constexpr int kSeconds = 60;

// Speech-like test audio: a noise floor with a tone burst every 0.4 s, its pitch
// hopping at random, so that every chunk carries words.
std::vector<float> testAudio() {
    std::vector<float> signal(static_cast<std::size_t>(kRate * kSeconds));
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0F, 0.003F);
    std::uniform_real_distribution<double> pitch(150.0, 3000.0);
    double f = 440.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (i % (kRate * 4 / 10) == 0)
            f = pitch(random);
        const bool on = i % (kRate * 4 / 10) < static_cast<std::size_t>(kRate / 5);
        signal[i] = noise(random) + (on ? 0.3F * static_cast<float>(std::sin(2.0 * M_PI * f * i / kRate)) : 0.0F);
    }
    return signal;
}

void BM_AsrProcessor(benchmark::State& state) {
    const char* model = std::getenv("NIVRA_ASR_MODEL");
    NIVRA::ASR::AsrConfig config;
    const std::string path = model != nullptr ? model : NIVRA_ASR_FIXTURE_CONTAINER;
    config.modelPath = std::wstring(path.begin(), path.end());
    const std::vector<float> audio = testAudio();
    std::size_t words = 0;
    for (auto _ : state) {
        bool last = false;
        auto supplierLambda = [&last] { return STT::PerFrameConfigurationSupplier::value_type{last, false}; };
        auto handlerLambda = [&words](const STT::ResultHandler::value_type& r) { words = r.streams[0].words.size(); };
        auto processor = NIVRA::ASR::makeAsrProcessor(
            {}, {10, 10, kRate, kRate}, config,
            std::make_shared<NIVRA::InheritedLambdaForSupplier<STT::PerFrameConfigurationSupplier,
                                                               decltype(supplierLambda)>>(supplierLambda),
            std::make_shared<NIVRA::InheritedLambdaForHandler<STT::ResultHandler, const STT::ResultHandler::value_type&,
                                                              decltype(handlerLambda)>>(handlerLambda));
        NIVRA::Audio::CompositeFrame<float> frame;
        for (std::size_t start = 0; start < audio.size(); start += kRate / 100) {
            frame.stream0.assign(audio.begin() + static_cast<std::ptrdiff_t>(start),
                                 audio.begin() + static_cast<std::ptrdiff_t>(start + kRate / 100));
            frame.stream1.clear();
            last = start + kRate / 100 >= audio.size();
            processor->process(frame);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_AsrProcessor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
