// One mask network on the three back ends: the native weight blob, its ONNX export
// and its IR export give the same outputs step after step.
#include <gtest/gtest.h>

#include <cstdint>

#include "BackendTestSupport.h"

namespace {

using namespace BackendTest;
using NIVRA::INFER::IExecutableNetwork;
using NIVRA::INFER::InferenceEngine;
using NIVRA::INFER::Tensor;

// The next step's features, deterministic.
std::vector<float> features(std::size_t count, std::uint64_t& state, float scale) {
    std::vector<float> values(count);
    for (float& value : values) {
        // A linear congruential step; the unsigned product wraps modulo 2^64, which is well
        // defined, so each run of the test sees the same features.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits fit a float exactly. Divided by 2^24 they lie in [0, 1), then in [-1,
        // 1), then in [-scale, scale): with scale 2, top bits of 2^22 give 0.25, then -0.5, then
        // -1.
        value = (static_cast<float>(state >> 40) / static_cast<float>(1 << 24) * 2.0f - 1.0f) * scale;
    }
    return values;
}

// Runs one inference on x and returns a copy of output 0. A dynamic input is first sized to one
// row of x.size() values; a fixed one is written as it is.
std::vector<float> step(IExecutableNetwork& network, const std::vector<float>& x) {
    Tensor& input = network.getInputTensors().at(0);
    if (NIVRA::INFER::isDynamicTensor(input)) {
        network.reshapeTensor(input, {1, static_cast<std::int64_t>(x.size())});
    }
    writeFloats(network.getInputTensors().at(0), x);
    network.infer();
    return readFloats(network.getOutputTensors().at(0));
}

// The ONNX export takes the state as "State" and gives the next one as "StateOut".
std::vector<float> onnxStep(IExecutableNetwork& network, const std::vector<float>& x) {
    std::vector<float> out = step(network, x);
    // Copied after the inference, so the next call starts from the state this one produced;
    // without it the export would not follow the native network's carried state.
    writeFloats(network.getInputTensors().at(1), readFloats(network.getOutputTensors().at(1)));
    return out;
}

void expectSameSteps(const std::string& base, std::size_t steps, float scale) {
    auto& engine = InferenceEngine::getInstance();
    auto native = engine.loadNetwork(nativeConfig(base + "-native", base + ".native"), {});
    auto onnx = engine.loadNetwork(onnxConfig(base + "-onnx", base + ".onnx"), {});
    auto openVino = engine.loadNetwork(irConfig(base + "-ir", base), {});

    ASSERT_EQ(onnx->getInputTensors().size(), 2u);
    EXPECT_EQ(onnx->getInputTensors()[0].name, "Input");
    EXPECT_EQ(onnx->getInputTensors()[1].name, "State");
    EXPECT_EQ(onnx->getOutputTensors()[0].name, "Output");
    // A single input: no state is fed by hand here, so the sequence only matches if the network
    // carries it across infer calls.
    ASSERT_EQ(openVino->getInputTensors().size(), 1u);
    EXPECT_EQ(openVino->getInputTensors()[0].name, "Input");
    EXPECT_EQ(openVino->getOutputTensors()[0].name, "Output");
    const std::int64_t featureCount = onnx->getInputTensors()[0].shape.at(1);
    EXPECT_EQ(openVino->getInputTensors()[0].shape.at(1), featureCount);

    std::uint64_t state = 99;
    bool changed = false;
    std::vector<float> previous;
    for (std::size_t i = 0; i < steps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const std::vector<float> x = features(static_cast<std::size_t>(featureCount), state, scale);
        const std::vector<float> expected = step(*native, x);
        expectClose(onnxStep(*onnx, x), expected, 1e-5);
        expectClose(step(*openVino, x), expected, 1e-5);
        // Step 0 has no predecessor, so the flag can first turn true at step 1. Outputs that never
        // move would make the comparisons above say little.
        changed = changed || (!previous.empty() && previous != expected);
        previous = expected;
    }
    EXPECT_TRUE(changed) << "the steps must exercise the network";
}

TEST(BackendEquivalenceTest, SmallMaskNetworkGivesTheSameStepsOnEveryBackEnd) {
    expectSameSteps("small-gru", 40, 2.0f);
}

TEST(BackendEquivalenceTest, TrainedMaskNetworkGivesTheSameStepsOnEveryBackEnd) {
    expectSameSteps("trained-nc", 30, 1.5f);
}

}  // namespace
