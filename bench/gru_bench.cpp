// One step of each recurrent noise-cancellation and voice-activity network family at
// the size of a real model, through the same path the noise canceller takes: a
// network from InferenceEngine::loadNetwork over a generated weight blob, features
// written through the "Input" record, infer, "Output" read back.
//
// Sizes: 256 and 512 hidden units, 244 features per step (the voice-activity input
// width) and 64 outputs (one per band); three layers after the gates. Counters give
// the share of a 10 ms frame one step takes ("frame_share") and, for comparison in the same
// run, the step's dense products alone through the BLAS facade ("BM_DenseFloor").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace {

using NIVRA::INFER::NativeWeightsWriter;
using MatrixValue = NativeWeightsWriter::MatrixValue;
using TensorValue = NativeWeightsWriter::TensorValue;
// Rows (inputs) and columns (outputs) of one dense product of a step.
using Shape = std::pair<std::size_t, std::size_t>;

constexpr std::size_t kFeatures = 244;
constexpr std::size_t kOutputs = 64;
constexpr double kFrameSeconds = 0.010;

class Filler {
public:
    std::vector<float> values(std::size_t n, std::size_t fanIn) {
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        const float scale = 1.0f / std::sqrt(static_cast<float>(fanIn));
        std::vector<float> v(n);
        for (float& x : v) {
            x = d(m_engine) * scale;
        }
        return v;
    }
    MatrixValue matrix(std::size_t rows, std::size_t cols) {
        return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), values(rows * cols, rows)};
    }
    std::vector<float> bias(std::size_t n) { return values(n, 1); }
    // Rows = outputs, as the tensor layers take them.
    TensorValue tensor(std::size_t out, std::size_t in) { return {{out, in}, values(out * in, in)}; }
    TensorValue vector(std::size_t n) { return {{n}, values(n, 1)}; }

private:
    std::mt19937 m_engine{7};
};

struct Model {
    NativeWeightsWriter blob;
    std::vector<Shape> products;
};

// Residual layers [h, x] -> h, h -> h, then the output map; the layer-normalised
// design adds a reset gate and norms, and its voice-activity sibling is the same.
Model recurrentModel(const std::string& version, std::size_t units) {
    const bool layerNorm = version == "0.0.6";
    const bool vad = version == "VAD_0.0.1";
    Filler f;
    Model m;
    const std::size_t in = units + kFeatures;
    m.blob.addString("Version", version);
    std::vector<MatrixValue> linear{f.matrix(in, units), f.matrix(units, units)};
    std::vector<std::vector<float>> linearBias{f.bias(units), f.bias(units)};
    std::vector<MatrixValue> nonLinear{f.matrix(in, units), f.matrix(units, units)};
    std::vector<std::vector<float>> nonLinearBias{f.bias(units), f.bias(units)};
    m.products = {{in, units}, {in, units}, {in, units}, {units, units}, {units, units}};
    if (vad) {
        // The score layer is the last linear matrix.
        linear.push_back(f.matrix(units, 1));
        linearBias.push_back(f.bias(1));
        m.products.emplace_back(units, 1);
    } else {
        nonLinear.push_back(f.matrix(units, kOutputs));
        nonLinearBias.push_back(f.bias(kOutputs));
        m.products.emplace_back(units, kOutputs);
    }
    m.blob.addMatrixVector("WeightLinear", linear)
        .addFloatVectorVector("BaesLinear", linearBias)
        .addMatrixVector("WeightNonLinear", nonLinear)
        .addFloatVectorVector("BaesNonLinear", nonLinearBias)
        .addMatrix("WeightGRU", f.matrix(in, units))
        .addFloatVector("BaesGRU", f.bias(units));
    if (layerNorm) {
        std::vector<std::vector<float>> norms{f.bias(units), f.bias(units)};
        m.blob.addFloatVectorVector("GainLinearNorm", norms)
            .addFloatVectorVector("BiasLinearNorm", norms)
            .addFloatVectorVector("GainNonLinearNorm", norms)
            .addFloatVectorVector("BiasNonLinearNorm", norms)
            .addMatrix("WeightGRU_reset", f.matrix(in, units))
            .addFloatVector("BiasGRU_reset", f.bias(units));
        m.products.emplace_back(in, units);
    }
    return m;
}

// Every dense map a pair through a middle width of half the units; two residual
// layers and the last layer.
Model sepDenseModel(std::size_t units) {
    Filler f;
    Model m;
    const std::size_t in = units + kFeatures;
    const std::size_t middle = units / 2;
    m.blob.addString("Version", "0.0.7");
    for (const char* block : {"1", "2"}) {
        const bool first = block[0] == '1';
        const std::size_t rows0 = first ? in : middle;
        const std::size_t rows1 = first ? units : middle;
        const std::size_t cols = first ? middle : units;
        const std::string b = block;
        m.blob.addMatrixVector("WeightLinears" + b, {f.matrix(rows0, cols), f.matrix(rows1, cols)})
            .addFloatVectorVector("BiasLinears" + b, {f.bias(cols), f.bias(cols)})
            .addMatrixVector("WeightNonLinears" + b, {f.matrix(rows0, cols), f.matrix(rows1, cols)})
            .addFloatVectorVector("BiasNonLinears" + b, {f.bias(cols), f.bias(cols)})
            .addMatrix("WeightGRUs" + b, f.matrix(rows0, cols))
            .addFloatVector("BiasGRUs" + b, f.bias(cols))
            .addMatrix("WeightGRU_resets" + b, f.matrix(rows0, cols))
            .addFloatVector("BiasGRU_resets" + b, f.bias(cols));
    }
    std::vector<std::vector<float>> norms{f.bias(units), f.bias(units)};
    m.blob.addFloatVectorVector("BiasLinearNorm", norms)
        .addFloatVectorVector("BiasNonLinearNorm", norms)
        .addFloatVectorVector("GainLinearNorm", norms)
        .addFloatVectorVector("GainNonLinearNorm", norms)
        .addMatrix("Wlast", f.matrix(units, kOutputs))
        .addFloatVector("Blast", f.bias(kOutputs));
    // Gates and layer 0 from [h, x], layer 1 from h: each a pair.
    for (int i = 0; i < 4; ++i) {
        m.products.emplace_back(in, middle);
        m.products.emplace_back(middle, units);
    }
    for (int i = 0; i < 2; ++i) {
        m.products.emplace_back(units, middle);
        m.products.emplace_back(middle, units);
    }
    m.products.emplace_back(units, kOutputs);
    return m;
}

// One gate and a head of two hidden layers of the unit width.
Model miniModel(std::size_t units) {
    Filler f;
    Model m;
    const std::size_t in = units + kFeatures;
    m.blob.addString("Version", "PNC_0.0.1")
        .addTensorVector("WeightLinear", {f.tensor(units, in), f.tensor(units, units), f.tensor(units, units),
                                          f.tensor(kOutputs, units)})
        .addTensorVector("BaesLinear", {f.vector(units), f.vector(units), f.vector(units), f.vector(kOutputs)})
        .addTensor("WeightGRU", f.tensor(units, in))
        .addTensor("BaesGRU", f.vector(units));
    m.products = {{in, units}, {in, units}, {units, units}, {units, units}, {units, kOutputs}};
    return m;
}

Model modelFor(int family, std::size_t units) {
    switch (family) {
        case 0:
            return recurrentModel("0.0.5", units);
        case 1:
            return recurrentModel("0.0.6", units);
        case 2:
            return recurrentModel("VAD_0.0.1", units);
        case 3:
            return miniModel(units);
        default:
            return sepDenseModel(units);
    }
}

const char* familyName(int family) {
    static const char* const names[] = {"modify", "layer-norm", "modify-vad", "mini", "sep-dense"};
    return names[family];
}

// Wall time per step over the frame's duration, timed around the whole loop.
class FrameShare {
public:
    FrameShare() : m_start(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& state) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        const double perStep =
            elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["frame_share"] = perStep / kFrameSeconds;
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

void BM_GruStep(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    const auto units = static_cast<std::size_t>(state.range(1));
    state.SetLabel(familyName(family));
    const Model model = modelFor(family, units);
    auto config = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
    config->name = std::string("bench-") + familyName(family) + "-" + std::to_string(units);
    config->modelBlob = std::make_shared<std::vector<unsigned char>>(model.blob.bytes());
    const auto network = NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(config, {});

    auto& input = network->getInputTensors()[0];
    const bool dynamic = input.shape[1] < 0;
    const std::size_t count = dynamic ? kFeatures : static_cast<std::size_t>(input.shape[1]);
    const std::vector<float> features = Filler().values(count, 1);
    const FrameShare share;
    for (auto _ : state) {
        if (dynamic) {
            network->reshapeTensor(input, {1, static_cast<std::int64_t>(count)});
        }
        std::copy(features.begin(), features.end(), static_cast<float*>(input.data));
        network->infer();
        benchmark::DoNotOptimize(network->getOutputTensors()[0].data);
        benchmark::ClobberMemory();
    }
    share.report(state);
}

// The same step's dense products alone, one row times each weight matrix plus bias.
void BM_DenseFloor(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    const auto units = static_cast<std::size_t>(state.range(1));
    state.SetLabel(familyName(family));
    const Model model = modelFor(family, units);
    const auto blas = NIVRA::BLAS::NivraBlas::create();
    Filler f;
    std::vector<std::vector<float>> weights, biases, rows, outs;
    for (const auto& [r, c] : model.products) {
        weights.push_back(f.values(r * c, r));
        biases.push_back(f.bias(c));
        rows.push_back(f.bias(r));
        outs.emplace_back(c);
    }
    const FrameShare share;
    for (auto _ : state) {
        for (std::size_t i = 0; i < model.products.size(); ++i) {
            const auto [r, c] = model.products[i];
            blas->matMul(rows[i].data(), 1, r, false, weights[i].data(), r, c, false, biases[i].data(), 1, c,
                         outs[i].data(), 1, c);
        }
        benchmark::DoNotOptimize(outs.data());
        benchmark::ClobberMemory();
    }
    share.report(state);
}

void familiesAndSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"family", "units"});
    for (int family = 0; family < 5; ++family) {
        for (const int units : {256, 512}) {
            b->Args({family, units});
        }
    }
}

BENCHMARK(BM_GruStep)->Apply(familiesAndSizes);
BENCHMARK(BM_DenseFloor)->Apply(familiesAndSizes);

}  // namespace
