/*
 * Seeded numbers go from Random into a model, through a NativeWeightsWriter and parse() into a
 * Weight, and the network built on it is driven by step(). The arithmetic helpers recompute the
 * same step on vectors of double, and expectClose compares the two. They take their lengths from a
 * bias or from one operand and do not check the others, so callers must pass matching shapes. The
 * functions are inline or templates, which lets several test sources include them.
 */
#pragma once
// Shared by the recurrent network tests: seeded random weights written as weight
// blobs, a plain double-precision reference of the networks' formulas, and checks
// of the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/Weight.h"

namespace GruTestSupport {

using NIVRA::INFER::NativeWeightsWriter;
using NIVRA::INFER::Weight;
using MatrixValue = NativeWeightsWriter::MatrixValue;
using TensorValue = NativeWeightsWriter::TensorValue;
using Vec = std::vector<double>;

// One engine serves all draws, so each value depends on the seed and on every draw before it; an
// extra draw shifts all later ones. The engine's sequence is fixed by the C++ standard but the
// distribution's is not, so values may differ between standard libraries.
class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}

    // Values lie in [-scale, scale), by default between -0.5 and 0.5.
    std::vector<float> vector(std::size_t n, float scale = 0.5f) {
        std::uniform_real_distribution<float> values(-scale, scale);
        std::vector<float> v(n);
        for (float& x : v) {
            x = values(m_engine);
        }
        return v;
    }
    MatrixValue matrix(std::size_t rows, std::size_t cols, float scale = 0.5f) {
        return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), vector(rows * cols, scale)};
    }
    TensorValue tensor(const std::vector<std::uint64_t>& shape, float scale = 0.5f) {
        // Starts at 1 as the neutral factor: shape {2, 3} needs 6 values, and an empty shape still
        // gets one.
        std::size_t count = 1;
        for (const std::uint64_t extent : shape) {
            count *= extent;
        }
        return {shape, vector(count, scale)};
    }

private:
    std::mt19937 m_engine;
};

inline std::shared_ptr<Weight> parse(const NativeWeightsWriter& writer) {
    auto weight = std::make_shared<Weight>();
    // EXPECT does not stop the test, so a weight that failed to load is still returned and the
    // caller goes on with it.
    EXPECT_TRUE(weight->loadFromBlob(writer.bytes()));
    return weight;
}

inline MatrixValue constantMatrix(std::size_t rows, std::size_t cols, float value) {
    return {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), std::vector<float>(rows * cols, value)};
}

// The entries of the recurrent models that read "WeightLinear" ... "BiasGRU_reset".
// Lists are written as they stand (empty lists included); keys in omit are left out.
struct GruModel {
    // Written when not empty. This entry is governed by its own value and not by omit.
    std::string version;
    std::vector<MatrixValue> linear;
    std::vector<std::vector<float>> linearBias;
    std::vector<MatrixValue> nonLinear;
    std::vector<std::vector<float>> nonLinearBias;
    MatrixValue gru;
    std::vector<float> gruBias;
    std::vector<std::vector<float>> linearNormGain;
    std::vector<std::vector<float>> linearNormShift;
    std::vector<std::vector<float>> nonLinearNormGain;
    std::vector<std::vector<float>> nonLinearNormShift;
    MatrixValue reset;
    std::vector<float> resetBias;
    std::set<std::string> omit;

    // Rows are inputs and columns outputs, so the bias has one value per column.
    void addLinear(Random& random, std::size_t in, std::size_t out) {
        linear.push_back(random.matrix(in, out));
        linearBias.push_back(random.vector(out));
    }
    void addNonLinear(Random& random, std::size_t in, std::size_t out) {
        nonLinear.push_back(random.matrix(in, out));
        nonLinearBias.push_back(random.vector(out));
    }
    // Gains around 1, shifts around 0.
    void addNorms(Random& random, std::size_t width) {
        // A scale of 0.3 shifted by 1 gives gains from 0.7 to 1.3, so no normalised value loses
        // its sign or vanishes through its gain.
        auto gain = [&] {
            auto g = random.vector(width, 0.3f);
            for (float& x : g) {
                x += 1.0f;
            }
            return g;
        };
        linearNormGain.push_back(gain());
        linearNormShift.push_back(random.vector(width));
        nonLinearNormGain.push_back(gain());
        nonLinearNormShift.push_back(random.vector(width));
    }

    // Entries are written even if their fields were left at their defaults, so a test that wants a
    // key absent has to name it in omit.
    NativeWeightsWriter writer() const {
        NativeWeightsWriter w;
        auto keep = [&](const char* key) { return omit.count(key) == 0; };
        if (!version.empty()) {
            w.addString("Version", version);
        }
        if (keep("WeightLinear"))
            w.addMatrixVector("WeightLinear", linear);
        if (keep("BaesLinear"))
            w.addFloatVectorVector("BaesLinear", linearBias);
        if (keep("WeightNonLinear"))
            w.addMatrixVector("WeightNonLinear", nonLinear);
        if (keep("BaesNonLinear"))
            w.addFloatVectorVector("BaesNonLinear", nonLinearBias);
        if (keep("WeightGRU"))
            w.addMatrix("WeightGRU", gru);
        if (keep("BaesGRU"))
            w.addFloatVector("BaesGRU", gruBias);
        if (keep("GainLinearNorm"))
            w.addFloatVectorVector("GainLinearNorm", linearNormGain);
        // The shift fields go out under the "Bias..." keys, so omit has to use the key and not the
        // field name.
        if (keep("BiasLinearNorm"))
            w.addFloatVectorVector("BiasLinearNorm", linearNormShift);
        if (keep("GainNonLinearNorm"))
            w.addFloatVectorVector("GainNonLinearNorm", nonLinearNormGain);
        if (keep("BiasNonLinearNorm"))
            w.addFloatVectorVector("BiasNonLinearNorm", nonLinearNormShift);
        if (keep("WeightGRU_reset"))
            w.addMatrix("WeightGRU_reset", reset);
        if (keep("BiasGRU_reset"))
            w.addFloatVector("BiasGRU_reset", resetBias);
        return w;
    }
};

// --- reference arithmetic, in double precision ---

inline Vec toVec(const std::vector<float>& v) {
    return Vec(v.begin(), v.end());
}

inline Vec toVec(const float* data, std::size_t n) {
    return Vec(data, data + n);
}

// x (one row) times W (rows = inputs) plus b.
inline Vec dense(const Vec& x, const MatrixValue& w, const std::vector<float>& b) {
    // Starting from the bias adds it once and sets the number of outputs.
    Vec y(b.begin(), b.end());
    for (std::size_t c = 0; c < y.size(); ++c) {
        for (std::size_t r = 0; r < x.size(); ++r) {
            // Values are stored row by row: with 4 columns, row 2 and column 1 are at 2 * 4 + 1 =
            // 9.
            y[c] += x[r] * w.values[r * static_cast<std::size_t>(w.cols) + c];
        }
    }
    return y;
}

// W (rows = outputs) times x plus b, as the tensor layers compute.
inline Vec linear(const Vec& x, const TensorValue& w, const TensorValue& b) {
    Vec y(b.values.begin(), b.values.end());
    const std::size_t in = w.shape[1];
    for (std::size_t o = 0; o < y.size(); ++o) {
        for (std::size_t i = 0; i < in; ++i) {
            // Here a row belongs to an output, the transpose of the layout in dense: with 3
            // inputs, output 1 and input 2 are at 1 * 3 + 2 = 5.
            y[o] += w.values[o * in + i] * x[i];
        }
    }
    return y;
}

// Takes v by value and changes the copy, so the caller's vector stays as it was.
inline Vec map(Vec v, double (*f)(double)) {
    for (double& x : v) {
        x = f(x);
    }
    return v;
}

inline double sigmoidOf(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

inline double reluOf(double x) {
    return x > 0.0 ? x : 0.0;
}

inline double tanhOf(double x) {
    return std::tanh(x);
}

inline Vec sigmoid(const Vec& v) {
    return map(v, sigmoidOf);
}

inline Vec concat(Vec a, const Vec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Vec mul(const Vec& a, const Vec& b) {
    // The length comes from a; b must have at least as many elements. The same holds for add.
    Vec y(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        y[i] = a[i] * b[i];
    }
    return y;
}

inline Vec add(const Vec& a, const Vec& b) {
    Vec y(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        y[i] = a[i] + b[i];
    }
    return y;
}

// relu(n) + l.
inline Vec reluAdd(const Vec& n, const Vec& l) {
    // The linear part bypasses the relu, so results can be negative: n = -1 and l = -0.5 give
    // -0.5, while n = 2 and l = -0.5 give 1.5.
    return add(map(n, reluOf), l);
}

// c * a + (1 - c) * b.
inline Vec mix(const Vec& c, const Vec& a, const Vec& b) {
    Vec y(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // With c = 0.25, a = 4 and b = 8 this is 1 + 6 = 7; c = 1 returns a unchanged.
        y[i] = c[i] * a[i] + (1.0 - c[i]) * b[i];
    }
    return y;
}

// (v - mean) / (rms of the centred values + 1e-6) * gain + shift.
inline Vec layerNorm(const Vec& v, const std::vector<float>& gain, const std::vector<float>& shift) {
    double mean = 0.0;
    for (const double x : v) {
        mean += x;
    }
    mean /= static_cast<double>(v.size());
    double squares = 0.0;
    for (const double x : v) {
        squares += (x - mean) * (x - mean);
    }
    // The small term is added after the root. It keeps the division defined when all values are
    // equal, and the result is then just the shift. For {1, 3} the mean is 2 and the rms 1, giving
    // about -gain + shift and gain + shift.
    const double rms = std::sqrt(squares / static_cast<double>(v.size())) + 1e-6;
    Vec y(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        y[i] = (v[i] - mean) / rms * gain[i] + shift[i];
    }
    return y;
}

// --- checks ---

inline void expectClose(const float* actual, const Vec& expected, double tolerance = 2e-5) {
    // ASSERT leaves this function alone; the calling test continues after the recorded failure.
    ASSERT_NE(actual, nullptr);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance * (1.0 + std::fabs(expected[i]))) << "at " << i;
    }
}

inline void expectClose(const std::vector<float>& actual, const Vec& expected, double tolerance = 2e-5) {
    // Must come before the pointer overload, which cannot see the length of actual and would read
    // past a shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    expectClose(actual.data(), expected, tolerance);
}

// The fixed source that reports a check of the class that begins the message.
inline std::string assertSourceOf(const std::string& message) {
    static const std::map<std::string, std::string> sources{
        {"GruExecutableNetworkRuntime", "gru_executable_network_runtime"},
        {"NivraMlLinearExtLayer", "nivra_ml_linear_ext_layer"},
        {"GruMiniExecutableNetworkRuntime", "gru_mini_executable_network_runtime"},
        {"GruModifyExecutableNetworkRuntime", "gru_modify_executable_network_runtime"},
        {"GruModifyVadExecutableNetworkRuntime", "gru_modify_vad_executable_network_runtime"},
        {"GruLayerNormExecutableNetworkRuntime", "gru_layer_norm_executable_network_runtime"},
        {"GruSepDenseExecutableNetworkRuntime", "gru_sep_dense_executable_network_runtime"},
        {"GruMiniExecutableNetwork", "nivra_gru_mini_executable_network"},
        {"GruModifyExecutableNetwork", "nivra_gru_modify_executable_network"},
        {"GruModifyVadExecutableNetwork", "nivra_gru_modify_vad_executable_network"},
        {"GruLayerNormExecutableNetwork", "nivra_gru_layer_norm_executable_network"},
        {"GruSepDenseExecutableNetwork", "nivra_gru_sep_dense_executable_network"},
    };
    // Everything before the first colon is the class: "NivraMlLinearExtLayer::run: ..." gives
    // "NivraMlLinearExtLayer". The lookup needs the exact name, so a network and its Runtime class
    // stay distinct.
    const auto found = sources.find(message.substr(0, message.find(':')));
    return found == sources.end() ? "(unknown class)" : found->second;
}

// The report names the message on its "Assertion failed: " line and the class's
// fixed source on its "File: " line.
inline void expectAssert(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no assertion, expected: " << message;
    } catch (const NIVRA::COMMON::VmsAssertException& e) {
        EXPECT_NE(
            std::string(e.what()).find("Assertion failed: " + message + "\nFile: " + assertSourceOf(message) + "\n"),
            std::string::npos)
            << e.what();
    }
}

// The exception type appears in no parameter, so callers have to spell it out. Derived types are
// accepted as well, and what() must equal the message completely.
template <typename Exception>
void expectThrow(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

inline const NIVRA::INFER::Tensor& record(std::vector<NIVRA::INFER::Tensor>& records, const std::string& name) {
    for (const auto& r : records) {
        if (r.name == name) {
            return r;
        }
    }
    ADD_FAILURE() << "no record " << name;
    // Returned so that the reference is valid after the failure is recorded; records must
    // therefore not be empty.
    return records.front();
}

// One step as the noise canceller drives a network with a dynamic input: reshape
// "Input" to the feature count, write the features, infer, read "Output".
inline std::vector<float> step(NIVRA::INFER::IExecutableNetwork& network, const std::vector<float>& features) {
    // A reference to the network's own tensor, so the data pointer used below is the one in place
    // after the reshape.
    auto& input = network.getInputTensors()[0];
    network.reshapeTensor(input, {1, static_cast<std::int64_t>(features.size())});
    std::copy(features.begin(), features.end(), static_cast<float*>(input.data));
    network.infer();
    const auto& output = network.getOutputTensors()[0];
    const auto* data = static_cast<const float*>(output.data);
    // Copies the shape[1] values of the first row, so the result does not depend on what later
    // steps do to the tensor.
    return std::vector<float>(data, data + output.shape[1]);
}

// Five steps on random features, each checked by check(features, output); then a
// reset must bring back the first step's output for the first step's features.
template <typename Check>
void expectStepsThenResetRestarts(NIVRA::INFER::IExecutableNetwork& network, Random& random, std::size_t features,
                                  Check check) {
    std::vector<float> firstOutput;
    std::vector<float> firstFeatures;
    for (int t = 0; t < 5; ++t) {
        const auto x = random.vector(features, 1.0f);
        const auto y = step(network, x);
        // Called once per step and in order, which lets the callback advance a reference with a
        // state of its own.
        check(x, y);
        if (t == 0) {
            firstOutput = y;
            firstFeatures = x;
        }
    }
    network.reset();
    // Compared without tolerance, since equal features from an equal starting state have to repeat
    // the same floats. Any state left over from the five steps would show here. The callback is
    // not run for this step.
    EXPECT_EQ(step(network, firstFeatures), firstOutput);
}

}  // namespace GruTestSupport
