#pragma once
// A recurrent native network of 3 state values over a window's stacked features,
// scoring with one output; small fixed weights. The classifier's tests, and those of
// its users, load it through the inference engine.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"

namespace NIVRA::Audio::RingtoneDetection::Testing {

inline std::vector<unsigned char> recurrentScorer(std::size_t features) {
    using NIVRA::INFER::NativeWeightsWriter;
    constexpr std::size_t kState = 3;
    std::size_t seed = 0;
    const auto matrix = [&seed](std::size_t rows, std::size_t cols) {
        NativeWeightsWriter::MatrixValue m{static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), {}};
        for (std::size_t i = 0; i < rows * cols; ++i) {
            m.values.push_back(0.05f * static_cast<float>(std::sin(static_cast<double>(++seed))));
        }
        return m;
    };
    const auto vector = [&matrix](std::size_t n) { return matrix(1, n).values; };
    NativeWeightsWriter writer;
    writer.addString("Version", "0.0.5")
        .addMatrixVector("WeightLinear", {matrix(kState, kState)})
        .addFloatVectorVector("BaesLinear", {vector(kState)})
        .addMatrixVector("WeightNonLinear", {matrix(kState + features, 1)})
        .addFloatVectorVector("BaesNonLinear", {vector(1)})
        .addMatrix("WeightGRU", matrix(kState + features, kState))
        .addFloatVector("BaesGRU", vector(kState))
        .addMatrix("WeightGRU_reset", matrix(kState + features, kState))
        .addFloatVector("BiasGRU_reset", vector(kState));
    return writer.bytes();
}

}  // namespace NIVRA::Audio::RingtoneDetection::Testing
