// Cost of the deep-filtering engine per 10 ms frame at the stream rates of the media
// layer, single-threaded, through the noise-cancellation processor. The fixture
// network passes everything, so the figure is the engine's own work (features,
// deep filter, overlap-add, statistics, rate conversions and one ONNX Runtime call
// per hop); the trained container, when it is committed, adds its network. The
// counter rt_fraction is the time per frame over the frame's 10 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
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

std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void runFrames(benchmark::State& state, const std::vector<unsigned char>& container) {
    if (container.empty()) {
        state.SkipWithError("container not found");
        return;
    }
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const NIVRA::Audio::StreamDescriptor descriptor{10, rate};
    const auto processor =
        NC::createProcessor({L"", 1}, &descriptor, NC::NcModelConfig{rate, L"", container.data(), container.size()},
                            std::make_shared<WithStatistics>(), std::make_shared<Discard>());
    // One second of noise at about -30 dB full scale.
    std::mt19937 engine(17);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    std::vector<std::vector<float>> input(100, std::vector<float>(static_cast<std::size_t>(rate / 100)));
    for (auto& frame : input) {
        for (float& x : frame) {
            x = uniform(engine);
        }
    }
    std::size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        processor->process(input[next]);
        next = (next + 1) % input.size();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["rt_fraction"] = elapsed.count() / (static_cast<double>(state.iterations()) * 0.010);
}

void BM_DeepFilteringEngineFrame(benchmark::State& state) {
    runFrames(state, NIVRA::NcModels::SampleModels::packDeepFilter(
                         NIVRA::NcModels::SampleModels::deepFilterFpConfig(),
                         readFile(std::filesystem::path(NIVRA_MODEL_FIXTURES_DIR) / "df-passthrough.onnx")));
}

void BM_DeepFilteringTrainedFrame(benchmark::State& state) {
    runFrames(state, readFile(NIVRA_TRAINED_DF_CONTAINER));
}

BENCHMARK(BM_DeepFilteringEngineFrame)->ArgName("rate")->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepFilteringTrainedFrame)->ArgName("rate")->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace
