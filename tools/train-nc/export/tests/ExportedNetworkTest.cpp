#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "native-weights/NativeWeightsDescription.h"
#include "nc-models/SampleModels.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"
#include "nivra-nc-processor/NcConfigLoader.h"

namespace {

namespace INFER = NIVRA::INFER;
using nlohmann::json;

// Single-precision tolerance for masks in [0, 1] after a few small layers.
constexpr double kTolerance = 2e-6;

json fixture() {
    std::ifstream in(EXPORTED_NETWORK_FIXTURE);
    return json::parse(in);
}

// The fixture's weights, exported as the recipe exports them, packed in the sample
// builder's layout, loaded by the configuration loader and the inference engine as the
// main cleaner loads its network, and run step by step from a zero state: every mask
// equals PyTorch's.
TEST(ExportedNetworkTest, EngineGivesThePyTorchMasks) {
    const json data = fixture();
    const INFER::NativeWeightsWriter weights = INFER::NativeWeightsDescription::toWriter(data.at("weights"));
    const std::vector<unsigned char> container = NIVRA::NcModels::SampleModels::packNoiseCancellation(
        NIVRA::NcModels::SampleModels::noiseCancellationFpConfig({}), weights);
    NIVRA::Audio::NoiseCancellation::NcConfigLoader loader(container.data(), container.size());
    loader.load();
    const std::shared_ptr<INFER::IExecutableNetwork> network =
        INFER::InferenceEngine::getInstance().loadNetwork(loader.getNcNetworkConfig(), {});
    ASSERT_TRUE(network);

    const auto& inputs = data.at("inputs");
    const auto& masks = data.at("masks");
    ASSERT_EQ(inputs.size(), masks.size());
    for (std::size_t step = 0; step < inputs.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::vector<float> x = inputs[step].get<std::vector<float>>();
        const std::vector<double> expected = masks[step].get<std::vector<double>>();
        if (INFER::isDynamicTensor(network->getInputTensors()[0])) {
            network->reshapeTensor(network->getInputTensors()[0], {1, static_cast<std::int64_t>(x.size())});
        }
        const INFER::Tensor& input = network->getInputTensors()[0];
        ASSERT_EQ(INFER::getTensorElementCount(input), static_cast<std::int64_t>(x.size()));
        std::memcpy(input.data, x.data(), x.size() * sizeof(float));
        network->infer();
        const INFER::Tensor& output = network->getOutputTensors()[0];
        ASSERT_GE(INFER::getTensorElementCount(output), static_cast<std::int64_t>(expected.size()));
        const auto* mask = static_cast<const float*>(output.data);
        for (std::size_t b = 0; b < expected.size(); ++b) {
            EXPECT_NEAR(mask[b], expected[b], kTolerance) << "band " << b;
        }
    }
}

}  // namespace
