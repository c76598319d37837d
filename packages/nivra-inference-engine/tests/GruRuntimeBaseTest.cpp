/*
 * Tests the building blocks that GRU runtimes share: weight lookup with fallbacks, layer
 * construction, normalisation, the residual step and state mixing. A small subclass makes the
 * steps callable, and the tests pass them short vectors whose results can often be worked out by
 * hand. The steps write their result into a vector passed by reference, so expected values are
 * computed, or originals copied, before the call. Lookups return pointers to existing objects,
 * which ties the results to the lifetime of the parsed weight or of the fallback.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/networks/GruExecutableNetworkRuntime.h"
#include "native/networks/GruNormWeights.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {

using namespace GruTestSupport;
using NIVRA::Containers::Matrix;
using NIVRA::INFER::GRU::GruExecutableNetworkRuntime;
using NIVRA::INFER::GRU::GruNormWeights;
using NIVRA::INFER::GRU::valueOr;

// Opens the shared steps to the tests.
class StepsRuntime : public GruExecutableNetworkRuntime {
public:
    // Left empty so that the class can be instantiated; the tests call the individual steps
    // directly.
    void run(std::vector<float>&, std::vector<float>&, std::vector<float>&) const override {}

    using GruExecutableNetworkRuntime::gatedConcatenation;
    using GruExecutableNetworkRuntime::initOperators;
    using GruExecutableNetworkRuntime::mixStateKeepOld;
    using GruExecutableNetworkRuntime::mixStateTakeNew;
    using GruExecutableNetworkRuntime::normalise;
    using GruExecutableNetworkRuntime::residualStep;
};

TEST(GruRuntimeBaseTest, LookupsFindOnlyTheirOwnTypeAndRequireValueNamesTheKey) {
    NativeWeightsWriter writer;
    writer.addMatrix("WeightGRU", constantMatrix(2, 3, 1.0f)).addFloatVector("BaesGRU", {1.0f, 2.0f});
    const auto weight = parse(writer);
    const Matrix fallback;

    const Matrix* stored = valueOr<Matrix>(*weight, "WeightGRU", &fallback);
    // Compares addresses: the lookup hands out the stored matrix itself, so the pointer is valid
    // only while the weight exists.
    EXPECT_EQ(stored, weight->getValue<Matrix>("WeightGRU").get());
    EXPECT_EQ(stored->rows(), 2u);
    EXPECT_EQ(&NIVRA::INFER::requireValue<Matrix>(*weight, "WeightGRU"), stored);

    // A missing key and a key of another type are alike; the comparison is exact.
    for (const std::string key : {"Missing", "BaesGRU", "weightGRU", "WeightGRU "}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(valueOr<Matrix>(*weight, key, &fallback), &fallback);
        expectThrow<std::logic_error>([&] { NIVRA::INFER::requireValue<Matrix>(*weight, key); },
                                      "ERROR DATA With Key: " + key + "doesn't exists");
    }
}

TEST(GruRuntimeBaseTest, MissingOptionalEntriesFallBackToEmptyValues) {
    NativeWeightsWriter writer;
    // WeightLinear is deliberately stored as a float vector, while WeightGRU_reset has its proper
    // type and must still be found next to the entries that fall back.
    writer.addFloatVector("WeightLinear", {1.0f}).addMatrix("WeightGRU_reset", constantMatrix(3, 2, 0.5f));
    const auto weight = parse(writer);
    const GruNormWeights weights(*weight);
    // Of another type: falls back like a missing key.
    EXPECT_EQ(weights.weightLinear, &weights.emptyMatrixList);
    // A fallback points at an empty member of the same object, so users can ask for its size
    // without a null check.
    EXPECT_EQ(weights.weightGru, &weights.emptyMatrix);
    EXPECT_EQ(weights.weightGru->rows(), 0u);
    EXPECT_EQ(weights.gainNonLinearNorm, &weights.emptyBiasList);
    EXPECT_EQ(weights.biasGruReset, &weights.emptyVector);
    EXPECT_EQ(weights.weightGruReset->rows(), 3u);
}

TEST(GruRuntimeBaseTest, InitOperatorsBuildsOneLayerPerMatrixAndRefusesUnequalCounts) {
    const StepsRuntime runtime;
    const std::vector<Matrix> matrices{Matrix(2, 3), Matrix(3, 1)};
    // Each bias is as long as its matrix has columns: three for the 2x3 and one for the 3x1.
    const std::vector<std::vector<float>> biases{{1.0f, 2.0f, 3.0f}, {4.0f}};
    GruExecutableNetworkRuntime::LayerList layers;

    runtime.initOperators({}, {}, layers);
    EXPECT_TRUE(layers.empty());
    runtime.initOperators(matrices, biases, layers);
    ASSERT_EQ(layers.size(), 2u);
    std::vector<float> out;
    layers[1]->forward({1.0f, 1.0f, 1.0f}, out);
    // The matrix is zero, so the three ones contribute nothing and only the bias of 4 is left.
    EXPECT_EQ(out, std::vector<float>{4.0f});

    expectAssert([&] { runtime.initOperators(matrices, {biases[0]}, layers); },
                 "GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same.");
    // The refused call must not have added to or cleared the list built earlier.
    EXPECT_EQ(layers.size(), 2u);
    expectAssert(
        [&] {
            // Swapping the biases keeps the counts equal but pairs one value with three columns,
            // so the layer constructor is what objects.
            runtime.initOperators(matrices, {biases[1], biases[0]}, layers);
        },
        "NivraMlLinearExtLayer::NivraMlLinearExtLayer: Incorrect input dimensions.");
}

TEST(GruRuntimeBaseTest, NormalisationMatchesTheFormulaAndMapsAConstantVectorToTheShift) {
    const StepsRuntime runtime;
    Random random(11);
    const auto gain = random.vector(6);
    const auto shift = random.vector(6);
    auto v = random.vector(6, 2.0f);
    // Computed first, because normalise overwrites v.
    const Vec expected = layerNorm(toVec(v), gain, shift);
    runtime.normalise(v, gain, shift);
    expectClose(v, expected);

    // Centred to zeros, divided by the 1e-6 offset alone: zero times the gain.
    std::vector<float> constant(4, 2.0f);
    const std::vector<float> shift4{0.5f, -1.0f, 0.0f, 3.0f};
    runtime.normalise(constant, {7.0f, 7.0f, 7.0f, 7.0f}, shift4);
    EXPECT_EQ(constant, shift4);

    std::vector<float> wrongGain(4, 1.0f);
    EXPECT_THROW(runtime.normalise(wrongGain, {1.0f}, shift4), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(GruRuntimeBaseTest, ResidualStepAddsOnlyThePositivePartOfTheNonLinearBranch) {
    const StepsRuntime runtime;
    const Matrix zeros(2, 2);
    const std::vector<float> nonLinearBias{-1.0f, 2.0f};
    const std::vector<float> linearBias{5.0f, 5.0f};
    // The layers are given addresses, so the matrix and the biases are locals that outlive them.
    const NIVRA::nn::NivraMlLinearExtLayer nonLinear(&zeros, &nonLinearBias);
    const NIVRA::nn::NivraMlLinearExtLayer linear(&zeros, &linearBias);
    std::vector<float> a{0.3f, -0.7f};
    runtime.residualStep(linear, nonLinear, a);
    // Zero matrices leave only the biases. The non-linear branch gives -1 and 2, relu turns them
    // into 0 and 2, and adding the linear 5 and 5 yields 5 and 7; the old contents of a have no
    // effect.
    EXPECT_EQ(a, (std::vector<float>{5.0f, 7.0f}));
}

TEST(GruRuntimeBaseTest, StateMixesKeepOrTakeByTheGate) {
    const StepsRuntime runtime;
    const std::vector<float> old{1.0f, 2.0f, 3.0f};
    const std::vector<float> candidate{-4.0f, 5.0f, -6.0f};
    const std::vector<float> open(3, 1.0f);
    const std::vector<float> shut(3, 0.0f);
    struct Case {
        const char* name;
        bool keepOld;
        const std::vector<float>& z;
        const std::vector<float>& expected;
    };
    // The two mixes read the gate in opposite senses: z = 1 keeps the old state in one and takes
    // the candidate in the other. Swapping the calls would invert the update.
    for (const Case& c : {Case{"keep-old, z = 1", true, open, old}, Case{"keep-old, z = 0", true, shut, candidate},
                          Case{"take-new, z = 1", false, open, candidate}, Case{"take-new, z = 0", false, shut, old}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> state = old;
        const float* storage = state.data();
        if (c.keepOld) {
            runtime.mixStateKeepOld(c.z, candidate, state);
        } else {
            runtime.mixStateTakeNew(c.z, candidate, state);
        }
        EXPECT_EQ(state, c.expected);
        // Computed aside and swapped in.
        EXPECT_NE(state.data(), storage);
    }
    const std::vector<float> z{0.25f, 0.5f, 0.75f};
    std::vector<float> state = old;
    runtime.mixStateKeepOld(z, candidate, state);
    // Here z weights the old state: 0.25 * 1 + 0.75 * -4 = -2.75, 0.5 * 2 + 0.5 * 5 = 3.5 and 0.75
    // * 3 + 0.25 * -6 = 0.75.
    expectClose(state, mix(toVec(z), toVec(old), toVec(candidate)));

    std::vector<float> shortState{1.0f};
    EXPECT_THROW(runtime.mixStateTakeNew(z, candidate, shortState), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(GruRuntimeBaseTest, GatedConcatenationGatesOnlyTheState) {
    const StepsRuntime runtime;
    std::vector<float> input{7.0f, 8.0f};
    // The gated state 1 * 0.5, 2 * 0, 4 * 0.25 goes in front of the features, so input grows from
    // two values to five while 7 and 8 keep their values.
    runtime.gatedConcatenation({1.0f, 2.0f, 4.0f}, {0.5f, 0.0f, 0.25f}, input);
    EXPECT_EQ(input, (std::vector<float>{0.5f, 0.0f, 1.0f, 7.0f, 8.0f}));
}

}  // namespace
