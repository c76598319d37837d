/*
 * Gives tests their reference data as Weight, JSON or Tensor objects and compares results with it.
 * The loaders resolve names against VC_FIXTURE_DIR, which the build must define. The slice and
 * join helpers treat dimension 1 as time, so a test can feed an input in pieces and put the
 * outputs together again before expectClose checks them.
 */
#pragma once
// Shared by the voice-conversion tests: the committed reference fixtures (weight
// blobs and PyTorch outputs made by tools/vc-reference), tensors cut and joined along
// the time axis, and comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/Weight.h"

namespace VcTestSupport {

using NIVRA::BLAS::Tensor;
using NIVRA::INFER::Weight;

inline std::string fixturePath(const std::string& name) {
    return std::string(VC_FIXTURE_DIR) + "/" + name;
}

inline std::vector<unsigned char> readBytes(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    // EXPECT, not ASSERT, because ASSERT needs a void function. A file that won't open therefore
    // yields an empty vector, and this line is what reports it.
    EXPECT_TRUE(in) << fixturePath(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::shared_ptr<Weight> loadFixture(const std::string& name) {
    auto weight = std::make_shared<Weight>();
    EXPECT_TRUE(weight->loadFromBlob(readBytes(name)));
    return weight;
}

inline nlohmann::json readJson(const std::string& name) {
    std::ifstream in(fixturePath(name));
    EXPECT_TRUE(in) << fixturePath(name);
    return nlohmann::json::parse(in);
}

inline Tensor tensorOf(const nlohmann::json& shape, const nlohmann::json& values) {
    return Tensor(values.get<std::vector<float>>(), shape.get<Tensor::ShapeType>());
}

// Element by element within 1e-4 of the reference, relative to its magnitude (at
// least 1).
inline void expectClose(const Tensor& actual, const Tensor& expected, double tolerance = 1e-4) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(actual.getShape(), expected.getShape());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double e = expected.getData()[i];
        ASSERT_NEAR(actual.getData()[i], e, tolerance * std::max(1.0, std::abs(e))) << "element " << i;
    }
}

// Columns [from, from + count) along dimension 1 of a tensor of rank 2 or more.
inline Tensor timeSlice(const Tensor& x, std::size_t from, std::size_t count) {
    Tensor::ShapeType shape = x.getShape();
    const std::size_t time = shape[1];
    std::size_t inner = 1;
    for (std::size_t d = 2; d < shape.size(); ++d) {
        inner *= shape[d];
    }
    shape[1] = count;
    Tensor out(shape);
    for (std::size_t o = 0; o < shape[0]; ++o) {
        // With shape {2, 5, 3}, from 1 and count 2, outer index 1 copies 6 floats from offset (5 +
        // 1) * 3 = 18 to offset 6. The caller must keep from + count within the time extent.
        std::copy_n(x.begin() + (o * time + from) * inner, count * inner, out.begin() + o * count * inner);
    }
    return out;
}

// An empty a returns b, so a loop can start from an empty Tensor. Otherwise both must agree in
// every dimension but 1.
inline Tensor timeConcat(const Tensor& a, const Tensor& b) {
    if (a.isEmpty()) {
        return b;
    }
    Tensor::ShapeType shape = a.getShape();
    const std::size_t ta = shape[1];
    const std::size_t tb = b.getShape()[1];
    std::size_t inner = 1;
    for (std::size_t d = 2; d < shape.size(); ++d) {
        inner *= shape[d];
    }
    shape[1] = ta + tb;
    Tensor out(shape);
    for (std::size_t o = 0; o < shape[0]; ++o) {
        float* dst = out.begin() + o * (ta + tb) * inner;
        std::copy_n(a.begin() + o * ta * inner, ta * inner, dst);
        std::copy_n(b.begin() + o * tb * inner, tb * inner, dst + ta * inner);
    }
    return out;
}

}  // namespace VcTestSupport
