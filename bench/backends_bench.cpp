// The trained mask network of the main cleaner, one step at a time, on the native
// back end and on ONNX Runtime, each with one thread, side by side in one run. The
// ONNX export carries its state as a second input and output, fed back after every
// step as the native network does inside. After the table the program prints the
// ONNX Runtime time over the native time, for processor time (the steady figure on a
// busy machine) and for wall time, from the medians of the repetitions
// (--benchmark_repetitions; aggregate-only output included): above 1 means the native
// back end is the faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nivra-inference-engine/InferenceEngine.h"

namespace {

namespace INFER = NIVRA::INFER;

std::shared_ptr<std::vector<unsigned char>> fixture(const std::string& file) {
    std::ifstream in(std::string(NIVRA_MODEL_FIXTURES_DIR) + "/" + file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing " + file + ": build the model_fixtures target");
    }
    return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
}

std::shared_ptr<INFER::IExecutableNetwork> load(INFER::InferEngineType engine, const std::string& file) {
    auto configuration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
    configuration->engineType = engine;
    configuration->name = "bench-" + file;
    configuration->modelBlob = fixture(file);
    configuration->threadCount = 1;
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

std::vector<float> features(std::size_t count) {
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> d(-1.5f, 1.5f);
    std::vector<float> values(count);
    for (float& v : values) {
        v = d(engine);
    }
    return values;
}

void writeInput(INFER::IExecutableNetwork& network, const std::vector<float>& x) {
    INFER::Tensor& input = network.getInputTensors()[0];
    if (INFER::isDynamicTensor(input)) {
        network.reshapeTensor(input, {1, static_cast<std::int64_t>(x.size())});
    }
    std::memcpy(network.getInputTensors()[0].data, x.data(), x.size() * sizeof(float));
}

void BM_NativeMaskStep(benchmark::State& state) {
    auto network = load(INFER::InferEngineType::NATIVE, "trained-nc.native");
    auto onnx = load(INFER::InferEngineType::ONNX, "trained-nc.onnx");
    const std::vector<float> x = features(static_cast<std::size_t>(onnx->getInputTensors()[0].shape[1]));
    for (auto _ : state) {
        writeInput(*network, x);
        network->infer();
        benchmark::DoNotOptimize(network->getOutputTensors()[0].data);
    }
}

void BM_OnnxRuntimeMaskStep(benchmark::State& state) {
    auto network = load(INFER::InferEngineType::ONNX, "trained-nc.onnx");
    const std::vector<float> x = features(static_cast<std::size_t>(network->getInputTensors()[0].shape[1]));
    for (auto _ : state) {
        writeInput(*network, x);
        network->infer();
        const INFER::Tensor& next = network->getOutputTensors()[1];
        std::memcpy(network->getInputTensors()[1].data, next.data,
                    static_cast<std::size_t>(INFER::getTensorElementCount(next)) * sizeof(float));
        benchmark::DoNotOptimize(network->getOutputTensors()[0].data);
    }
}

BENCHMARK(BM_NativeMaskStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnnxRuntimeMaskStep)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's times per step for the ratio: the median of its repetitions,
// as the library's median aggregate gives it or, when only single runs are reported,
// as the median of those runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        std::vector<double> cpu, wall;
        double medianCpu = -1, medianWall = -1;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            Times& times = m_times[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                times.cpu.push_back(run.GetAdjustedCPUTime());
                times.wall.push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                times.medianCpu = run.GetAdjustedCPUTime();
                times.medianWall = run.GetAdjustedRealTime();
            }
        }
    }

    // The median time per step of one benchmark; negative when it did not run.
    double median(const std::string& name, bool cpu) const {
        const auto it = m_times.find(name);
        if (it == m_times.end()) {
            return -1;
        }
        const Times& times = it->second;
        if ((cpu ? times.medianCpu : times.medianWall) >= 0) {
            return cpu ? times.medianCpu : times.medianWall;
        }
        std::vector<double> values = cpu ? times.cpu : times.wall;
        if (values.empty()) {
            return -1;
        }
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

private:
    std::map<std::string, Times> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const bool cpu : {true, false}) {
        const double native = reporter.median("BM_NativeMaskStep", cpu);
        const double onnx = reporter.median("BM_OnnxRuntimeMaskStep", cpu);
        if (native > 0 && onnx >= 0) {
            std::cout << "ONNX Runtime / native " << (cpu ? "processor" : "wall")
                      << " time per step (medians): " << onnx / native << "\n";
        }
    }
    return 0;
}
