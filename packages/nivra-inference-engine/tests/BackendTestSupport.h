/*
 * Loads fixture files into shared byte vectors, wraps them in configurations for three engine
 * types, and moves floats in and out of tensors. The usual path is a configuration builder, then
 * the engine's loadNetwork, then writeFloats, infer and readFloats, with expectClose judging the
 * result. The affine helpers recompute a small network by hand from the weights in its own
 * fixture, as a yardstick independent of the engines.
 */
#pragma once
// Models written by tools/model-fixtures and the configurations that load them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace BackendTest {

using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::InferEngineDeviceType;
using NIVRA::INFER::InferEngineType;

// A missing file is recorded as a test failure but still yields an empty vector, never null, so
// the builders can go on with an empty blob.
inline std::shared_ptr<std::vector<unsigned char>> fixture(const std::string& file) {
    const std::string path = std::string(NIVRA_MODEL_FIXTURES_DIR) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing fixture " << path;
        return std::make_shared<std::vector<unsigned char>>();
    }
    return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
}

inline std::shared_ptr<ExecutableNetworkConfiguration> onnxConfig(const std::string& name, const std::string& file,
                                                                  std::int32_t threads = 1) {
    auto configuration = std::make_shared<ExecutableNetworkConfiguration>();
    configuration->engineType = InferEngineType::ONNX;
    configuration->name = name;
    configuration->modelBlob = fixture(file);
    configuration->threadCount = threads;
    return configuration;
}

// The IR pair "<base>.xml" and "<base>.weights".
inline std::shared_ptr<ExecutableNetworkConfiguration> irConfig(
    const std::string& name, const std::string& base, InferEngineDeviceType device = InferEngineDeviceType::CPU) {
    auto configuration = std::make_shared<ExecutableNetworkConfiguration>();
    configuration->engineType = InferEngineType::OPEN_VINO;
    configuration->name = name;
    configuration->modelXml = fixture(base + ".xml");
    configuration->modelBlob = fixture(base + ".weights");
    configuration->deviceToRun = device;
    return configuration;
}

inline std::shared_ptr<ExecutableNetworkConfiguration> nativeConfig(const std::string& name, const std::string& file) {
    auto configuration = std::make_shared<ExecutableNetworkConfiguration>();
    configuration->engineType = InferEngineType::NATIVE;
    configuration->name = name;
    configuration->modelBlob = fixture(file);
    return configuration;
}

inline std::vector<float> readFloats(const NIVRA::INFER::Tensor& tensor) {
    // Copies the values out, so the result stays valid after another inference rewrites the
    // tensor. The element type is not checked: the data must be floats.
    const auto* begin = static_cast<const float*>(tensor.data);
    return {begin, begin + NIVRA::INFER::getTensorElementCount(tensor)};
}

inline void writeFloats(const NIVRA::INFER::Tensor& tensor, const std::vector<float>& values) {
    // A fatal assertion in a helper leaves only the helper: on a size mismatch the copy, which
    // would overrun the buffer or fill it partly, is skipped while the calling test goes on.
    ASSERT_EQ(NIVRA::INFER::getTensorElementCount(tensor), static_cast<std::int64_t>(values.size()));
    std::memcpy(tensor.data, values.data(), values.size() * sizeof(float));
}

// sigmoid(x W + b) of the affine fixtures, in the generator's weights.
inline std::vector<float> affineReference(const std::vector<float>& x, const std::vector<float>& w,
                                          const std::vector<float>& b) {
    std::vector<float> out;
    // Four features per row and three outputs, with W stored row by row. Eight values make two
    // rows and six outputs; for row 1, output 1, feature 2 multiplies x[6] by w[7].
    const std::size_t rows = x.size() / 4;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < 3; ++j) {
            double sum = b[j];
            for (std::size_t k = 0; k < 4; ++k) {
                sum += static_cast<double>(x[r * 4 + k]) * w[k * 3 + j];
            }
            out.push_back(static_cast<float>(1.0 / (1.0 + std::exp(-sum))));
        }
    }
    return out;
}

// Reads the affine fixture's weights back from its IR weights file: W (4x3) then b.
inline void affineWeights(std::vector<float>& w, std::vector<float>& b) {
    const auto bytes = fixture("affine.weights");
    std::vector<float> all(bytes->size() / sizeof(float));
    // Copied as raw bytes, so the file must hold floats in the machine's own byte order.
    std::memcpy(all.data(), bytes->data(), all.size() * sizeof(float));
    w.assign(all.begin(), all.begin() + 12);
    b.assign(all.begin() + 12, all.end());
}

inline void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, double relative) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The tolerance is absolute below magnitude 1 and relative above it: with 1e-5, an
        // expected 0.2 allows 1e-5 and an expected 50 allows 5e-4.
        EXPECT_NEAR(actual[i], expected[i], relative * std::max(1.0, std::fabs(static_cast<double>(expected[i]))))
            << "at " << i;
    }
}

}  // namespace BackendTest
