/*
 * Checks the layer-normalised GRU against a plain recomputation of the same formulas. A test
 * builds a GruModel from seeded random weights, parses what its writer produces into a Weight and
 * builds a runtime from that; it then either steps a network, which holds the state, or calls
 * runOnce, which takes the state explicitly. Reference reads the same model, so it must start from
 * the same state and see the same features in the same order. Other tests force the gates or
 * damage single weights, to pin edge cases and the point at which unfit weights are refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/executable-networks/GruLayerNormExecutableNetwork.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace GruTestSupport;
using NIVRA::INFER::GRU::GruLayerNormExecutableNetwork;
using NIVRA::INFER::GRU::GruLayerNormExecutableNetworkRuntime;

// Four different sizes, so that two dimensions mixed up in a matrix or a loop do not fit by
// accident; the gates see 4 + 3 = 7 values.
constexpr std::size_t kState = 4;
constexpr std::size_t kFeatures = 3;
constexpr std::size_t kHidden = 5;
constexpr std::size_t kOutputs = 2;

// [r h, x] -> h through layer 0, h -> hidden through layer 1, hidden -> outputs.
GruModel layerNormModel(Random& random) {
    // The result has two linear matrices, three non-linear ones and two sets of norms: the last
    // non-linear matrix is the output layer and has neither a linear partner nor a norm.
    GruModel m;
    m.gru = random.matrix(kState + kFeatures, kState);
    m.gruBias = random.vector(kState);
    m.reset = random.matrix(kState + kFeatures, kState);
    m.resetBias = random.vector(kState);
    m.addLinear(random, kState + kFeatures, kState);
    m.addNonLinear(random, kState + kFeatures, kState);
    m.addNorms(random, kState);
    m.addLinear(random, kState, kHidden);
    m.addNonLinear(random, kState, kHidden);
    m.addNorms(random, kHidden);
    m.addNonLinear(random, kHidden, kOutputs);
    return m;
}

// z and r from the ungated [h, x]; layer k: a = relu(LN(a N + bN)) + LN(a L + bL);
// after layer 0, h' = z h + (1 - z) c and the next layer reads h'.
struct Reference {
    const GruModel& m;
    Vec h;
    Vec step(const Vec& x) {
        const Vec v = concat(h, x);
        const Vec z = sigmoid(dense(v, m.gru, m.gruBias));
        const Vec r = sigmoid(dense(v, m.reset, m.resetBias));
        Vec a = concat(mul(h, r), x);
        const std::size_t n = m.nonLinear.size();
        // Stops one short of the last matrix, which is the output layer. With three matrices i
        // takes 0 and 1; with one the body never runs and h stays.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const Vec l = layerNorm(dense(a, m.linear[i], m.linearBias[i]), m.linearNormGain[i], m.linearNormShift[i]);
            const Vec nl = layerNorm(dense(a, m.nonLinear[i], m.nonLinearBias[i]), m.nonLinearNormGain[i],
                                     m.nonLinearNormShift[i]);
            a = reluAdd(nl, l);
            if (i == 0) {
                h = mix(z, h, a);
                a = h;
            }
        }
        return sigmoid(dense(a, m.nonLinear[n - 1], m.nonLinearBias[n - 1]));
    }
};

std::shared_ptr<GruLayerNormExecutableNetworkRuntime> build(const std::shared_ptr<Weight>& weight) {
    return std::make_shared<GruLayerNormExecutableNetworkRuntime>(*weight);
}

// One run on the runtime itself, from a chosen state.
struct StepResult {
    std::vector<float> state;
    std::vector<float> output;
};

// State and features are taken by value because run gets both by non-const reference; the caller's
// vectors stay as they were for later comparison.
StepResult runOnce(const GruLayerNormExecutableNetworkRuntime& runtime, std::vector<float> state,
                   std::vector<float> x) {
    StepResult result{std::move(state), {}};
    runtime.run(x, result.state, result.output);
    return result;
}

TEST(GruLayerNormNetworkTest, StepsMatchTheReferenceAndCarryTheStateUntilReset) {
    for (const unsigned seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        Random random(seed);
        const GruModel model = layerNormModel(random);
        const auto weight = parse(model.writer());
        GruLayerNormExecutableNetwork network(build(weight));
        Reference reference{model, Vec(kState, 0.0)};
        expectStepsThenResetRestarts(
            network, random, kFeatures, [&](const std::vector<float>& x, const std::vector<float>& y) {
                // The reference steps inside this comparison, which also advances its h; the state
                // check below relies on that order.
                expectClose(y, reference.step(toVec(x)));
                expectClose(static_cast<const float*>(network.getInputTensors()[1].data), reference.h);
            });
    }
}

TEST(GruLayerNormNetworkTest, WithOneNonLinearMatrixTheStateStaysAndOnlyTheOutputLayerRuns) {
    Random random(24);
    GruModel model;
    model.gru = random.matrix(kState + kFeatures, kState);
    model.gruBias = random.vector(kState);
    model.reset = random.matrix(kState + kFeatures, kState);
    model.resetBias = random.vector(kState);
    // Only read for the state size.
    model.addLinear(random, kState, kState);
    // Being the only non-linear matrix it is also the output layer, so it maps the 7 gated inputs
    // straight to the 2 outputs.
    model.addNonLinear(random, kState + kFeatures, kOutputs);
    const auto weight = parse(model.writer());
    const auto old = random.vector(kState, 1.0f);
    const auto x = random.vector(kFeatures, 1.0f);
    const StepResult run = runOnce(*build(weight), old, x);
    EXPECT_EQ(run.state, old);
    const Vec r = sigmoid(dense(concat(toVec(old), toVec(x)), model.reset, model.resetBias));
    expectClose(run.output,
                sigmoid(dense(concat(mul(toVec(old), r), toVec(x)), model.nonLinear[0], model.nonLinearBias[0])));
}

TEST(GruLayerNormNetworkTest, AShutUpdateGateKeepsTheStateAnOpenOneTakesTheCandidate) {
    Random random(25);
    const auto old = random.vector(kState, 1.0f);
    const auto x = random.vector(kFeatures, 1.0f);
    {
        SCOPED_TRACE("z = 1");
        GruModel model = layerNormModel(random);
        // A bias of 200 swamps the weighted sum, so sigmoid rounds to exactly 1 and h' = 1 * h + 0
        // * c gives back the old state bit for bit.
        model.gruBias.assign(kState, 200.0f);
        const auto weight = parse(model.writer());
        const StepResult run = runOnce(*build(weight), old, x);
        EXPECT_EQ(run.state, old);
        // Layer 1 still runs, on the kept state.
        Reference reference{model, toVec(old)};
        expectClose(run.output, reference.step(toVec(x)));
    }
    {
        SCOPED_TRACE("z = 0, r = 0");
        GruModel model = layerNormModel(random);
        // At -200 both sigmoids vanish in float: h' is the candidate alone, and the candidate sees
        // zeros in place of the old state.
        model.gruBias.assign(kState, -200.0f);
        model.resetBias.assign(kState, -200.0f);
        const auto weight = parse(model.writer());
        const auto runtime = build(weight);
        const StepResult run = runOnce(*runtime, old, x);
        // The candidate from [0, x]: the same whatever the old state was.
        const Vec a = concat(Vec(kState, 0.0), toVec(x));
        expectClose(run.state, reluAdd(layerNorm(dense(a, model.nonLinear[0], model.nonLinearBias[0]),
                                                 model.nonLinearNormGain[0], model.nonLinearNormShift[0]),
                                       layerNorm(dense(a, model.linear[0], model.linearBias[0]),
                                                 model.linearNormGain[0], model.linearNormShift[0])));
        // A second, different old state must give the very same floats, as nothing of it may pass
        // the closed gates.
        EXPECT_EQ(runOnce(*runtime, random.vector(kState, 1.0f), x).state, run.state);
    }
}

TEST(GruLayerNormNetworkTest, AConstantFirstLayerNormalisesToItsShifts) {
    Random random(26);
    GruModel model = layerNormModel(random);
    model.gruBias.assign(kState, -200.0f);
    // Zero matrices leave each branch equal to its bias in all four places. Equal values do not
    // deviate from their mean, so the norm's scaled part is 0 whatever the gain, and only the
    // shift remains.
    model.linear[0] = constantMatrix(kState + kFeatures, kState, 0.0f);
    model.nonLinear[0] = constantMatrix(kState + kFeatures, kState, 0.0f);
    model.linearBias[0].assign(kState, 2.0f);
    model.nonLinearBias[0].assign(kState, 0.5f);
    // Values on both sides of relu and one at its edge: the four become 0, 0.25, 0 and 3 before
    // the linear shift is added.
    model.nonLinearNormShift[0] = {-1.0f, 0.25f, 0.0f, 3.0f};
    const auto weight = parse(model.writer());
    const StepResult run = runOnce(*build(weight), random.vector(kState), random.vector(kFeatures));
    std::vector<float> expected(kState);
    for (std::size_t i = 0; i < kState; ++i) {
        const float n = model.nonLinearNormShift[0][i];
        expected[i] = (n > 0.0f ? n : 0.0f) + model.linearNormShift[0][i];
    }
    EXPECT_EQ(run.state, expected);
}

TEST(GruLayerNormNetworkTest, WeightSetsThatCannotRunAreRefusedAtConstruction) {
    struct Case {
        const char* name;
        void (*change)(GruModel&);
    };
    const Case cases[] = {
        {"no non-linear matrix",
         [](GruModel& m) {
             m.omit = {"WeightNonLinear", "BaesNonLinear"};
         }},
        {"too few linear matrices",
         [](GruModel& m) {
             // Three non-linear matrices mean two hidden layers, so two linear matrices are needed
             // and one is too few.
             m.linear.resize(1);
             m.linearBias.resize(1);
         }},
        {"no linear matrix",
         [](GruModel& m) {
             // Cut to one non-linear matrix, the model has no hidden layer and would need no
             // linear partner; it is refused all the same, the linear matrix being where the state
             // size is read from.
             m.nonLinear.resize(1);
             m.nonLinearBias.resize(1);
             m.omit = {"WeightLinear", "BaesLinear"};
         }},
        {"GainLinearNorm short", [](GruModel& m) { m.linearNormGain.resize(1); }},
        {"BiasLinearNorm missing", [](GruModel& m) { m.omit = {"BiasLinearNorm"}; }},
        {"GainNonLinearNorm short", [](GruModel& m) { m.nonLinearNormGain.resize(1); }},
        {"BiasNonLinearNorm short", [](GruModel& m) { m.nonLinearNormShift.resize(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, so the cases differ only in the change they make.
        Random random(27);
        GruModel model = layerNormModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        expectAssert(
            [&] { build(weight); },
            "GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime: wrong weights' sizes.");
    }
}

TEST(GruLayerNormNetworkTest, RunRefusesWhatTheWeightsDoNotFit) {
    struct Case {
        const char* name;
        void (*change)(GruModel&);
        std::string message;
    };
    const Case cases[] = {
        {"no update gate",
         [](GruModel& m) {
             m.omit = {"WeightGRU", "BaesGRU"};
         },
         "GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for gru."},
        {"no reset gate",
         [](GruModel& m) {
             m.omit = {"WeightGRU_reset", "BiasGRU_reset"};
         },
         "GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset"},
        {"linear and non-linear widths differ",
         [](GruModel& m) {
             // A generator of its own, as a lambda stored in a plain function pointer cannot
             // capture one.
             Random r(28);
             // The linear branch gives 5 values and this one 6, so the two cannot be added.
             m.nonLinear[1] = r.matrix(kState, kHidden + 1);
             m.nonLinearBias[1] = r.vector(kHidden + 1);
         },
         "GruLayerNormExecutableNetworkRuntime::run: weight's incorrect dimensions."},
        {"a layer of another input width",
         [](GruModel& m) {
             Random r(28);
             // The two branches agree with each other but expect 5 inputs, while layer 1 receives
             // the 4 state values.
             m.linear[1] = r.matrix(kState + 1, kHidden);
             m.nonLinear[1] = r.matrix(kState + 1, kHidden);
         },
         "GruLayerNormExecutableNetworkRuntime::run: inOut wrong dimensions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Random random(29);
        GruModel model = layerNormModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        // Built outside the check: these weight sets must construct, and only run may refuse them.
        const auto runtime = build(weight);
        expectAssert([&] { runOnce(*runtime, std::vector<float>(kState, 0.0f), random.vector(kFeatures)); }, c.message);
    }
    Random random(30);
    GruModel model = layerNormModel(random);
    // The entry is there but holds 4 shifts for 5 hidden values, so counting entries would not
    // reveal it; only the exception type is checked.
    model.linearNormShift[1].pop_back();
    const auto weight = parse(model.writer());
    EXPECT_THROW(runOnce(*build(weight), std::vector<float>(kState, 0.0f), random.vector(kFeatures)),
                 NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(GruLayerNormNetworkTest, AStepThatFailsAfterTheStateMixLeavesTheStateRecordsOnTheNewState) {
    Random random(31);
    GruModel model = layerNormModel(random);
    // Layer 1 fails on the norm entry, after layer 0 replaced the state.
    model.linearNormGain[1].pop_back();
    const auto weight = parse(model.writer());
    GruLayerNormExecutableNetwork network(build(weight));
    const auto x = random.vector(kFeatures);
    EXPECT_THROW(step(network, x), NIVRA::COMMON::VmsInvalidParameterException);

    // Used only for its zero starting state, as Reference::step would run the damaged layer 1 too.
    // The lines below repeat layer 0 by hand: with h = 0 the reset gate has no effect, a is [0,
    // x], and the mix comes to (1 - z) c.
    Reference reference{model, Vec(kState, 0.0)};
    const Vec v = concat(reference.h, toVec(x));
    const Vec z = sigmoid(dense(v, model.gru, model.gruBias));
    const Vec r = sigmoid(dense(v, model.reset, model.resetBias));
    const Vec a = concat(mul(reference.h, r), toVec(x));
    const Vec c = reluAdd(
        layerNorm(dense(a, model.nonLinear[0], model.nonLinearBias[0]), model.nonLinearNormGain[0],
                  model.nonLinearNormShift[0]),
        layerNorm(dense(a, model.linear[0], model.linearBias[0]), model.linearNormGain[0], model.linearNormShift[0]));
    // Read through both records: they must point at the live state.
    expectClose(static_cast<const float*>(network.getInputTensors()[1].data), mix(z, reference.h, c));
    expectClose(static_cast<const float*>(network.getOutputTensors()[1].data), mix(z, reference.h, c));
    // Even a failed step leaves the input open, so the next one has to reshape first.
    EXPECT_EQ(network.getInputTensors()[0].shape, (std::vector<std::int64_t>{1, -1}));
}

TEST(GruLayerNormNetworkTest, TheNetworkRefusesAnEmptyRuntime) {
    // The lambda only constructs, so the refusal has to come before any step.
    expectAssert([] { GruLayerNormExecutableNetwork network(nullptr); },
                 "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr");
}

}  // namespace
