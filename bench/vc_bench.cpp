// The two vocoders, one feature frame per call, through the path a caller takes: a
// network from InferenceEngine::loadNetwork over a generated weight blob, the frame
// written through input record 0, infer, output record 0 read back. Single-threaded
// (the BLAS runs on one thread).
//
// A frame gives 320 samples (rates 5, 4, 4 and 4). The counter "rtf" is the cost of
// 10 ms of audio produced over 10 ms, at 16 kHz (a frame is 20 ms of audio); at 32
// kHz it doubles.
//
// Sizes: 80 mel bands in, stage channels C0 / 2^i out of stage i, transposed kernels
// of 10, 8, 8 and 8 taps, three-tap residual convolutions (MelGAN closes its units
// with one tap), seven-tap input and output convolutions. C0 = 512 is the usual
// published size; 128 a small one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace {

using NIVRA::INFER::NativeWeightsWriter;
using TensorValue = NativeWeightsWriter::TensorValue;

constexpr std::size_t kMels = 80;
constexpr std::size_t kSamplesPerFrame = 320;
constexpr double kSampleRate = 16000.0;
constexpr std::size_t kRates[4] = {5, 4, 4, 4};
constexpr std::size_t kUpTaps[4] = {10, 8, 8, 8};

class Filler {
public:
    TensorValue tensor(const std::vector<std::uint64_t>& shape, std::size_t fanIn) {
        std::size_t n = 1;
        for (const std::uint64_t e : shape) {
            n *= e;
        }
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        const float scale = 1.0f / std::sqrt(static_cast<float>(fanIn));
        TensorValue t{shape, std::vector<float>(n)};
        for (float& x : t.values) {
            x = d(m_engine) * scale;
        }
        return t;
    }

private:
    std::mt19937 m_engine{11};
};

std::vector<std::uint64_t> channels(std::size_t c0) {
    std::vector<std::uint64_t> c{c0};
    for (int i = 0; i < 4; ++i) {
        c.push_back(c.back() / 2);
    }
    return c;
}

NativeWeightsWriter hifigan(std::size_t c0) {
    Filler f;
    const auto c = channels(c0);
    NativeWeightsWriter w;
    w.addString("Version", "PPG2WAV_1.0.0")
        .addTensor("linear_cond_bias", f.tensor({c[0]}, 1))
        .addTensor("linear_cond_weight", f.tensor({c[0], 16}, 16))
        .addTensor("emb_weight", f.tensor({4, 16}, 1))
        .addTensor("conv_preproc_bias", f.tensor({c[0]}, 1))
        .addTensor("conv_preproc_weight", f.tensor({c[0], kMels, 7}, kMels * 7))
        .addTensor("conv_post_bias", f.tensor({1}, 1))
        .addTensor("conv_post_weight", f.tensor({1, c[4], 7}, c[4] * 7));
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        w.addTensor(n + "_conv_transpose_bias", f.tensor({c[i + 1]}, 1))
            .addTensor(n + "_conv_transpose_weight",
                       f.tensor({c[i], c[i + 1], kUpTaps[i]}, c[i] * kUpTaps[i] / kRates[i]));
        for (int k = 0; k < 6; ++k) {
            w.addTensor(n + "_residual_conv_bias" + std::to_string(k), f.tensor({c[i + 1]}, 1))
                .addTensor(n + "_residual_conv_weight" + std::to_string(k),
                           f.tensor({c[i + 1], c[i + 1], 3}, c[i + 1] * 3));
        }
    }
    return w;
}

NativeWeightsWriter melgan(std::size_t c0) {
    Filler f;
    const auto c = channels(c0);
    NativeWeightsWriter w;
    w.addString("Version", "Vocoder_1.0.0")
        .addTensor("conv_weight", f.tensor({c[0], kMels, 7}, kMels * 7))
        .addTensor("conv_bias", f.tensor({c[0]}, 1))
        .addTensor("last_conv_weight", f.tensor({1, c[4], 7}, c[4] * 7))
        .addTensor("last_conv_bias", f.tensor({1}, 1));
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        w.addTensor(n + "_TransposeConv_weight", f.tensor({c[i], c[i + 1], kUpTaps[i]}, c[i] * kUpTaps[i] / kRates[i]))
            .addTensor(n + "_TransposeConv_bias", f.tensor({c[i + 1]}, 1));
        for (int k = 0; k < 6; ++k) {
            const std::uint64_t taps = k % 2 == 0 ? 3 : 1;
            w.addTensor(n + "_residual_weight" + std::to_string(k),
                        f.tensor({c[i + 1], c[i + 1], taps}, c[i + 1] * taps))
                .addTensor(n + "_residual_bias" + std::to_string(k), f.tensor({c[i + 1]}, 1));
        }
    }
    return w;
}

void BM_VocoderFrame(benchmark::State& state) {
    const bool isHifigan = state.range(0) == 0;
    const auto c0 = static_cast<std::size_t>(state.range(1));
    state.SetLabel(std::string(isHifigan ? "hifigan" : "melgan") + " C0=" + std::to_string(c0));
    auto config = std::make_shared<NIVRA::INFER::ExecutableNetworkConfiguration>();
    config->name = std::string("bench-vocoder-") + (isHifigan ? "hifigan-" : "melgan-") + std::to_string(c0);
    config->modelBlob = std::make_shared<std::vector<unsigned char>>((isHifigan ? hifigan(c0) : melgan(c0)).bytes());
    const auto network = NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(config, {});

    auto& input = network->getInputTensors()[0];
    network->reshapeTensor(input, {1, static_cast<std::int64_t>(kMels)});
    std::vector<float> frame(kMels);
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::generate(frame.begin(), frame.end(), [&] { return d(engine); });
        std::copy(frame.begin(), frame.end(), static_cast<float*>(input.data));
        network->infer();
        benchmark::DoNotOptimize(network->getOutputTensors()[0].data);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double perFrame =
        elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["rtf"] = perFrame / (static_cast<double>(kSamplesPerFrame) / kSampleRate);
}

}  // namespace

BENCHMARK(BM_VocoderFrame)->ArgsProduct({{0, 1}, {128, 512}})->Unit(benchmark::kMillisecond);
