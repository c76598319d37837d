// Cost of the noise-cancellation processor per 10 ms frame at the stream rates of the
// media layer, with the sample model at 256 and 512 units (the same masks; only the
// network's width differs), single-threaded. The counter rt_fraction is the time per
// frame over the frame's 10 ms: below 1 keeps up with real time. Statistics are on and
// published every frame, as in the media layer's statistics-reporting streams.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "nc-models/SampleModels.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;

class WithStatistics : public NC::PerFrameConfigurationSupplier {
public:
    value_type operator()() override { return {false, false, false, true, 100.0f}; }
};

class Discard : public NC::ResultHandlerWithStats<float> {
public:
    void operator()(value_type& result) override { benchmark::DoNotOptimize(result.frame.data()); }
};

// One second of noise at about -30 dB full scale, cut into 10 ms frames.
std::vector<std::vector<float>> frames(int rate) {
    std::mt19937 engine(17);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    std::vector<std::vector<float>> out(100, std::vector<float>(static_cast<std::size_t>(rate / 100)));
    for (auto& frame : out) {
        for (float& x : frame) {
            x = uniform(engine);
        }
    }
    return out;
}

void BM_NoiseCancellationFrame(benchmark::State& state) {
    const auto rate = static_cast<std::int32_t>(state.range(0));
    NIVRA::NcModels::NcModelOptions options;
    options.units = static_cast<std::size_t>(state.range(1));
    const std::vector<unsigned char> container = NIVRA::NcModels::SampleModels::noiseCancellation(options);
    const NIVRA::Audio::StreamDescriptor descriptor{10, rate};
    const auto processor =
        NC::createProcessor({L"", 1}, &descriptor, NC::NcModelConfig{rate, L"", container.data(), container.size()},
                            std::make_shared<WithStatistics>(), std::make_shared<Discard>());
    std::vector<std::vector<float>> input = frames(rate);
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        processor->process(input[next]);
        next = (next + 1) % input.size();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["rt_fraction"] = elapsed.count() / (static_cast<double>(state.iterations()) * 0.010);
}

BENCHMARK(BM_NoiseCancellationFrame)
    ->ArgNames({"rate", "units"})
    ->ArgsProduct({{16000, 32000, 48000}, {256, 512}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
