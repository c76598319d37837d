/*
 * Loads an exported ONNX network through the inference engine and compares its results with values
 * stored in a JSON file of the same stem. The tensor counts, types and sizes are checked first
 * against the fixture's settings, then the stored hops run in order through one network object.
 * The hops cannot be reordered or run alone, because the state tensor that one leaves behind is an
 * input of the next. Both fixture files have to describe the same network, since the expected
 * values depend on its weights.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"

namespace {

namespace INFER = NIVRA::INFER;
using nlohmann::json;

// Single precision after a few small layers and a recurrent state.
constexpr double kTolerance = 2e-5;

// A path that cannot be opened gives an empty vector rather than an exception, so a missing model
// file is not reported here.
std::shared_ptr<std::vector<unsigned char>> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
}

// The count is asserted before any value is read, so the loop stays inside the tensor. A failed
// ASSERT leaves only this helper, and the caller goes on to its next check. The data is read as
// float, which relies on the FP32 check in the test.
void expectNear(const INFER::Tensor& tensor, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(INFER::getTensorElementCount(tensor), static_cast<std::int64_t>(expected.size())) << what;
    const auto* values = static_cast<const float*>(tensor.data);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(values[i], expected[i], kTolerance) << what << " " << i;
    }
}

// The fixture's network, exported as the recipe exports it, loads on the ONNX Runtime
// back end with the tensor layout the engine expects (FP32, static shapes, the state
// from index 2 on in and out), and run as the engine runs it (zero state at the first
// hop, output i fed back as input i) gives PyTorch's masks and coefficients hop by hop.
TEST(ExportedDfNetworkTest, EngineGivesThePyTorchOutputs) {
    std::ifstream in(EXPORTED_DF_NETWORK_FIXTURE ".json");
    const json data = json::parse(in);
    const json& settings = data.at("settings");
    auto configuration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
    configuration->engineType = INFER::InferEngineType::ONNX;
    configuration->name = "exported-df-network";
    configuration->modelBlob = bytesOf(EXPORTED_DF_NETWORK_FIXTURE ".onnx");
    const std::shared_ptr<INFER::IExecutableNetwork> network =
        INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
    ASSERT_TRUE(network);

    std::vector<INFER::Tensor>& inputs = network->getInputTensors();
    std::vector<INFER::Tensor>& outputs = network->getOutputTensors();
    ASSERT_EQ(inputs.size(), 3u);
    ASSERT_EQ(outputs.size(), 3u);
    const std::int64_t bins = settings.at("bins");
    const std::int64_t dfBins = settings.at("df_bins");
    const std::int64_t order = settings.at("df_order");
    const std::int64_t state = settings.at("layers").get<std::int64_t>() * settings.at("units").get<std::int64_t>();
    // The factors of 2 are for the real and imaginary parts. With df_bins 96 and df_order 5, say,
    // the second input holds 192 values and the second output 960.
    const std::int64_t inputCounts[] = {bins, 2 * dfBins, state};
    const std::int64_t outputCounts[] = {bins, 2 * order * dfBins, state};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("tensor " + std::to_string(i));
        for (const INFER::Tensor* tensor : {&inputs[i], &outputs[i]}) {
            EXPECT_FALSE(INFER::isDynamicTensor(*tensor));
            EXPECT_EQ(tensor->elementType, INFER::InferElementType::FP32);
        }
        EXPECT_EQ(INFER::getTensorElementCount(inputs[i]), inputCounts[i]);
        EXPECT_EQ(INFER::getTensorElementCount(outputs[i]), outputCounts[i]);
    }

    const json& hops = data.at("hops");
    // With a single hop the state would never be fed back, so at least two are required.
    ASSERT_GE(hops.size(), 2u);
    for (std::size_t hop = 0; hop < hops.size(); ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop));
        const std::vector<float> spec = hops[hop].at("spec").get<std::vector<float>>();
        const std::vector<float> featDf = hops[hop].at("feat_df").get<std::vector<float>>();
        std::memcpy(inputs[0].data, spec.data(), spec.size() * sizeof(float));
        std::memcpy(inputs[1].data, featDf.data(), featDf.size() * sizeof(float));
        if (hop == 0) {
            std::memset(inputs[2].data, 0, static_cast<std::size_t>(state) * sizeof(float));
        } else {
            // This copy has to come before infer(), while outputs[2] still holds the state of the
            // previous hop.
            std::memcpy(inputs[2].data, outputs[2].data, static_cast<std::size_t>(state) * sizeof(float));
        }
        network->infer();
        expectNear(outputs[0], hops[hop].at("mask").get<std::vector<double>>(), "mask");
        expectNear(outputs[1], hops[hop].at("coefs").get<std::vector<double>>(), "coefficient");
    }
}

}  // namespace
