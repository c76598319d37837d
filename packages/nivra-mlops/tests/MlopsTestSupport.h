#pragma once
// Helpers shared by the layer and kernel tests: exception checks, random tensors and
// tolerant comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "nivra-blas/Tensor.h"
#include "nivra-common/VmsException.h"

namespace MlopsTestSupport {

using NIVRA::BLAS::Tensor;
using Shape = Tensor::ShapeType;
using Data = Tensor::DataContainerType;

inline void expectParameterError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The report names the message on its "Assertion failed: " line and the fixed source
// on its "File: " line: the linear extension layer's own, or the native operations'.
inline void expectAssert(const std::function<void()>& f, const std::string& message) {
    const std::string source =
        message.rfind("NivraMlLinearExtLayer", 0) == 0 ? "nivra_ml_linear_ext_layer" : "nivra_ml_operations_native";
    try {
        f();
        ADD_FAILURE() << "no assertion, expected: " << message;
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        EXPECT_NE(std::string(e.what()).find("Assertion failed: " + message + "\nFile: " + source + "\n"),
                  std::string::npos)
            << e.what();
    }
}

inline Tensor randomTensor(const Shape& shape, std::mt19937& random) {
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    Tensor t(shape);
    for (float& x : t.getData())
        x = values(random);
    return t;
}

inline void expectClose(const Tensor& actual, const Tensor& expected, float tolerance = 1e-4f) {
    ASSERT_EQ(actual.getShape(), expected.getShape());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const float e = expected.getData()[i];
        EXPECT_NEAR(actual.getData()[i], e, tolerance * (1.0f + std::fabs(e))) << "at " << i;
    }
}

inline void expectValues(const Tensor& actual, const Shape& shape, const Data& values, float tolerance = 1e-4f) {
    expectClose(actual, Tensor(values, shape), tolerance);
}

}  // namespace MlopsTestSupport
