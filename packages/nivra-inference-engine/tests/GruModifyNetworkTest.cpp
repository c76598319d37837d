/*
 * Compares two GRU networks built on the same residual stack with one reference: the first ends in
 * a sigmoid over several outputs, the second in a single raw score. Models are serialised and
 * parsed, then a runtime is built from them and either run directly on vectors or wrapped in a
 * network with tensor records. Both carry their state from step to step, but only the first
 * supports reset. The VAD network writes its score over its input buffer, so the features must be
 * written in full before each step. The other tests break one part of a model and check that
 * construction or run refuses it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/executable-networks/GruModifyExecutableNetwork.h"
#include "native/executable-networks/GruModifyVadExecutableNetwork.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace GruTestSupport;
using NIVRA::INFER::GRU::GruModifyExecutableNetwork;
using NIVRA::INFER::GRU::GruModifyExecutableNetworkRuntime;
using NIVRA::INFER::GRU::GruModifyVadExecutableNetwork;
using NIVRA::INFER::GRU::GruModifyVadExecutableNetworkRuntime;

constexpr std::size_t kState = 4;
constexpr std::size_t kFeatures = 3;
constexpr std::size_t kHidden = 5;
constexpr std::size_t kOutputs = 2;
// The VAD input record has this fixed width, so the first layer of vadModel must be built for it.
constexpr std::size_t kVadFeatures = 244;

// [h, x] -> h through layer 0, h -> hidden through layer 1, hidden -> outputs.
GruModel modifyModel(Random& random) {
    GruModel m;
    // Matrices here are inputs by outputs: this one is 7x4 and turns the seven values of [h, x]
    // into four gate values, one for each state element.
    m.gru = random.matrix(kState + kFeatures, kState);
    m.gruBias = random.vector(kState);
    m.addLinear(random, kState + kFeatures, kState);
    m.addNonLinear(random, kState + kFeatures, kState);
    m.addLinear(random, kState, kHidden);
    m.addNonLinear(random, kState, kHidden);
    // This matrix has no linear partner, which leaves three non-linear against two linear. The
    // pairs form the residual layers and the odd one is the output layer.
    m.addNonLinear(random, kHidden, kOutputs);
    return m;
}

// The same stack, ending in linear layer 2 with one column: the score.
GruModel vadModel(Random& random) {
    GruModel m;
    m.gru = random.matrix(kState + kVadFeatures, kState);
    m.gruBias = random.vector(kState);
    m.addLinear(random, kState + kVadFeatures, kState);
    m.addNonLinear(random, kState + kVadFeatures, kState);
    m.addLinear(random, kState, kHidden);
    m.addNonLinear(random, kState, kHidden);
    // Here the linear list is the longer one, three against two, and its last matrix is the output
    // layer.
    m.addLinear(random, kHidden, 1);
    return m;
}

// z = sigmoid([h, x] Wz + bz); residual layers a = relu(a N + bN) + a L + bL, the
// first of which gives the candidate c; h' = z c + (1 - z) h.
struct Reference {
    // Held by reference, so the model must outlive the Reference and stay unchanged while steps
    // are compared.
    const GruModel& m;
    Vec h;
    // The residual layers run on the first `layers` pairs.
    Vec residuals(Vec a, std::size_t layers) {
        // The gate reads the original [h, x], so it has to be computed before the loop overwrites
        // a.
        const Vec z = sigmoid(dense(a, m.gru, m.gruBias));
        for (std::size_t i = 0; i < layers; ++i) {
            a = reluAdd(dense(a, m.nonLinear[i], m.nonLinearBias[i]), dense(a, m.linear[i], m.linearBias[i]));
            if (i == 0) {
                // Only layer 0 yields a candidate for the state. With z = 0.25, a candidate of 2
                // and h = 1, the new h is 0.25 * 2 + 0.75 * 1 = 1.25. The unmixed candidate, not
                // h, goes on to the next layer.
                h = mix(z, a, h);
            }
        }
        return a;
    }
    Vec modifyStep(const Vec& x) {
        // For modifyModel n is 3: two residual layers run, then nonLinear[2] gives the outputs.
        const std::size_t n = m.nonLinear.size();
        const Vec a = residuals(concat(h, x), n - 1);
        return sigmoid(dense(a, m.nonLinear[n - 1], m.nonLinearBias[n - 1]));
    }
    Vec vadStep(const Vec& x) {
        // For vadModel l is 3: two residual layers run, then linear[2] gives the score, with no
        // sigmoid after it.
        const std::size_t l = m.linear.size();
        const Vec a = residuals(concat(h, x), l - 1);
        return dense(a, m.linear[l - 1], m.linearBias[l - 1]);
    }
};

template <typename Runtime>
std::shared_ptr<Runtime> build(const std::shared_ptr<Weight>& weight) {
    // Shared by both runtime types. The runtime receives a plain reference and no shared pointer,
    // so callers keep the weight in a variable while they use the result.
    return std::make_shared<Runtime>(*weight);
}

TEST(GruModifyNetworkTest, StepsMatchTheReferenceAndCarryTheStateUntilReset) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Random random(seed);
        const GruModel model = modifyModel(random);
        const auto weight = parse(model.writer());
        GruModifyExecutableNetwork network(build<GruModifyExecutableNetworkRuntime>(weight));
        // Starts from a zero state, which is what the first output of a new network is compared
        // against.
        Reference reference{model, Vec(kState, 0.0)};
        expectStepsThenResetRestarts(
            network, random, kFeatures, [&](const std::vector<float>& x, const std::vector<float>& y) {
                // Must come before the state check below, because modifyStep is what advances
                // reference.h.
                expectClose(y, reference.modifyStep(toVec(x)));
                // Output record 1 is the state. Its pointer is fetched on each call, not kept
                // across steps.
                expectClose(static_cast<const float*>(network.getOutputTensors()[1].data), reference.h);
            });
    }
}

TEST(GruModifyNetworkTest, WithOneNonLinearMatrixThereIsNoResidualLayerAndTheStateStays) {
    Random random(4);
    GruModel model;
    model.gru = random.matrix(kState + kFeatures, kState);
    model.gruBias = random.vector(kState);
    // Only read for the state size.
    model.addLinear(random, kState, kState);
    // A single non-linear matrix means 1 - 1 = 0 residual layers. It is the output layer itself
    // and so must accept the full seven-value [h, x].
    model.addNonLinear(random, kState + kFeatures, kOutputs);
    const auto weight = parse(model.writer());
    const auto runtime = build<GruModifyExecutableNetworkRuntime>(weight);
    std::vector<float> state = random.vector(kState);
    const std::vector<float> before = state;
    const auto x = random.vector(kFeatures);
    // run takes its vectors by non-const reference, so it works on a copy and x stays available
    // for the expected value.
    std::vector<float> input = x;
    std::vector<float> output;
    runtime->run(input, state, output);
    EXPECT_EQ(state, before);
    expectClose(output, sigmoid(dense(concat(toVec(before), toVec(x)), model.nonLinear[0], model.nonLinearBias[0])));
}

TEST(GruModifyNetworkTest, AnOpenGateTakesTheCandidateAndAShutGateKeepsTheState) {
    for (const float bias : {200.0f, -200.0f}) {
        SCOPED_TRACE(bias);
        Random random(5);
        GruModel model = modifyModel(random);
        // The bias dwarfs the matrix term. sigmoid(200) rounds to 1, and sigmoid(-200), about
        // 1e-87, lies below the smallest float and becomes 0, so the gate is fully open or fully
        // shut.
        model.gruBias.assign(kState, bias);
        const auto weight = parse(model.writer());
        const auto runtime = build<GruModifyExecutableNetworkRuntime>(weight);
        const std::vector<float> old = random.vector(kState, 1.0f);
        const auto x = random.vector(kFeatures, 1.0f);
        std::vector<float> state = old;
        std::vector<float> input = x;
        std::vector<float> output;
        runtime->run(input, state, output);

        const Vec a = concat(toVec(old), toVec(x));
        const Vec c = reluAdd(dense(a, model.nonLinear[0], model.nonLinearBias[0]),
                              dense(a, model.linear[0], model.linearBias[0]));
        if (bias > 0) {
            expectClose(state, c);
        } else {
            // With z exactly 0 the mix is 0 * c + 1 * h, which returns h bit for bit, so this
            // compares for equality without a tolerance.
            EXPECT_EQ(state, old);
        }
        // Layer 1 reads the candidate whatever the gate did.
        const Vec a1 = reluAdd(dense(c, model.nonLinear[1], model.nonLinearBias[1]),
                               dense(c, model.linear[1], model.linearBias[1]));
        expectClose(output, sigmoid(dense(a1, model.nonLinear[2], model.nonLinearBias[2])));
    }
}

TEST(GruModifyNetworkTest, ExtraLinearMatricesAreBuiltButNotRunAndGiveTheStateSize) {
    Random random(6);
    GruModel model = modifyModel(random);
    // The state size comes from the rows of the last linear matrix. In the unchanged model that is
    // the 4x5 one, giving 4; the 6x5 matrix added here makes it 6.
    model.addLinear(random, 6, kHidden);
    const auto weight = parse(model.writer());
    EXPECT_EQ(build<GruModifyExecutableNetworkRuntime>(weight)->getStateSize(), 6u);
}

TEST(GruModifyNetworkTest, WeightSetsThatCannotRunAreRefusedAtConstruction) {
    const std::string sizes =
        "GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime: wrong weights' sizes.";
    struct Case {
        const char* name;
        void (*change)(GruModel&);
        std::string message;
    };
    const Case cases[] = {
        {"no non-linear matrix",
         [](GruModel& m) {
             // Leaves the keys out of the written weights altogether, instead of storing empty
             // lists.
             m.omit = {"WeightNonLinear", "BaesNonLinear"};
         },
         sizes},
        {"too few linear matrices",
         [](GruModel& m) {
             // Three non-linear matrices need two linear partners, so one is just below the limit.
             m.linear.resize(1);
             m.linearBias.resize(1);
         },
         sizes},
        {"no linear matrix",
         [](GruModel& m) {
             // One non-linear matrix needs no residual partner, so the pairing rule alone would
             // accept zero linear matrices. The set is still refused, as the state size is read
             // from a linear matrix.
             m.nonLinear.resize(1);
             m.nonLinearBias.resize(1);
             m.omit = {"WeightLinear", "BaesLinear"};
         },
         sizes},
        {"a bias missing", [](GruModel& m) { m.nonLinearBias.pop_back(); },
         "GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same."},
        {"a bias of the wrong length", [](GruModel& m) { m.linearBias[1].pop_back(); },
         "NivraMlLinearExtLayer::NivraMlLinearExtLayer: Incorrect input dimensions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Random random(7);
        GruModel model = modifyModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        // Matching the message matters, since several checks can fail at construction and each
        // case is meant to reach a particular one.
        expectAssert([&] { build<GruModifyExecutableNetworkRuntime>(weight); }, c.message);
    }
}

// Each of these weight sets passes construction, so run itself has to detect the mismatch between
// the weights and the vectors it is given.
TEST(GruModifyNetworkTest, RunRefusesWhatTheWeightsDoNotFitBeforeTheLayerItGuards) {
    struct Case {
        const char* name;
        void (*change)(GruModel&);
        std::size_t features;
        std::string message;
    };
    const Case cases[] = {
        {"no update gate",
         [](GruModel& m) {
             m.omit = {"WeightGRU", "BaesGRU"};
         },
         kFeatures, "GruModifyExecutableNetworkRuntime::run: incorrect input dimensions."},
        {"features of another count", [](GruModel&) {}, kFeatures + 1,
         "GruModifyExecutableNetworkRuntime::run: incorrect input dimensions."},
        {"linear and non-linear widths differ",
         [](GruModel& m) {
             Random r(8);
             // Six columns against the five of linear[1], so the outputs of the two branches could
             // not be added.
             m.nonLinear[1] = r.matrix(kState, kHidden + 1);
             // Widened along with the matrix; otherwise the layer constructor would refuse the
             // bias length and run would not be reached.
             m.nonLinearBias[1] = r.vector(kHidden + 1);
         },
         kFeatures, "GruModifyExecutableNetworkRuntime::run: weight's incorrect dimensions."},
        {"a layer of another input width",
         [](GruModel& m) {
             Random r(8);
             // Both branches now expect five inputs while layer 0 delivers four. The output width
             // stays at kHidden, so the existing biases still fit.
             m.linear[1] = r.matrix(kState + 1, kHidden);
             m.nonLinear[1] = r.matrix(kState + 1, kHidden);
         },
         kFeatures, "GruModifyExecutableNetworkRuntime::run: bias's incorrect dimensions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Random random(9);
        GruModel model = modifyModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        // Built outside the checked lambda, so a failure in construction cannot pass for the
        // refusal expected from run.
        const auto runtime = build<GruModifyExecutableNetworkRuntime>(weight);
        std::vector<float> input(c.features, 0.5f);
        std::vector<float> state(kState, 0.0f);
        std::vector<float> output;
        expectAssert([&] { runtime->run(input, state, output); }, c.message);
    }
}

TEST(GruModifyNetworkTest, NetworksRefuseAnEmptyRuntime) {
    expectAssert([] { GruModifyExecutableNetwork network(nullptr); },
                 "GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr");
    expectAssert([] { GruModifyVadExecutableNetwork network(nullptr); },
                 "GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr.");
}

class GruModifyVadNetworkTest : public ::testing::Test {
protected:
    // Declaration order is initialisation order, and each member below is built from the ones
    // before it.
    Random random{10};
    GruModel model = vadModel(random);
    std::shared_ptr<Weight> weight = parse(model.writer());
    // Kept beside the network so that a test can also call run on vectors of its own.
    std::shared_ptr<GruModifyVadExecutableNetworkRuntime> runtime = build<GruModifyVadExecutableNetworkRuntime>(weight);
    GruModifyVadExecutableNetwork network{runtime};

    float* inputData() { return static_cast<float*>(network.getInputTensors()[0].data); }
};

TEST_F(GruModifyVadNetworkTest, HasAStaticInputAndAOneValueOutputOverTheSameBuffer) {
    const auto& input = network.getInputTensors()[0];
    const auto& output = network.getOutputTensors()[0];
    EXPECT_EQ(input.name, "Input");
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{1, 244}));
    EXPECT_EQ(input.layout, 5);
    EXPECT_EQ(output.name, "Output");
    EXPECT_EQ(output.shape, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(output.layout, 7);
    // One buffer serves both records, so reading the output after a step means reading over the
    // former features.
    EXPECT_EQ(output.data, input.data);
    EXPECT_EQ(network.getInputTensors()[1].name, "State");
    EXPECT_EQ(network.getInputTensors()[1].data, network.getOutputTensors()[1].data);

    expectThrow<NIVRA::COMMON::VmsInvalidParameterException>(
        [&] {
            // Asks for the shape the input already has, so the refusal does not depend on the size
            // requested.
            network.reshapeTensor(input, {1, 244});
        },
        "GruModifyVadExecutableNetwork::reshapeTensor: Reshape not supported for vad");
    expectThrow<NIVRA::COMMON::VmsRuntimeErrorException>([&] { network.reset(); },
                                                         "GruModifyVadExecutableNetwork::reset: Not implemented");
}

TEST_F(GruModifyVadNetworkTest, ScoresMatchTheReferenceUnsquashedAndTheStateCarriesOver) {
    Reference reference{model, Vec(kState, 0.0)};
    // Set once a score falls outside 0 to 1, which shows that the test data could reveal a sigmoid
    // applied by mistake.
    bool outsideUnitRange = false;
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const auto x = random.vector(kVadFeatures, 1.0f);
        // All 244 values are written again on each step, because the previous one replaced them
        // with its score and zeros.
        std::copy(x.begin(), x.end(), inputData());
        network.infer();
        const Vec expected = reference.vadStep(toVec(x));
        const auto* out = static_cast<const float*>(network.getOutputTensors()[0].data);
        expectClose(out, expected);
        outsideUnitRange = outsideUnitRange || out[0] < 0.0f || out[0] > 1.0f;
        expectClose(static_cast<const float*>(network.getInputTensors()[1].data), reference.h);
        // Element 0 holds the score and the other 244 - 1 = 243 are zero. That fits a run that
        // shrinks the vector to one value and a later resize to full width, which zero-fills the
        // added elements.
        EXPECT_EQ(std::vector<float>(inputData() + 1, inputData() + kVadFeatures), std::vector<float>(243, 0.0f));
        EXPECT_EQ(network.getInputTensors()[0].data, network.getOutputTensors()[0].data);
    }
    // The seed gives scores no sigmoid could.
    EXPECT_TRUE(outsideUnitRange);
}

TEST_F(GruModifyVadNetworkTest, RunLeavesTheScoreInTheInputAndTheOutputUntouched) {
    std::vector<float> input = random.vector(kVadFeatures);
    std::vector<float> state(kState, 0.0f);
    std::vector<float> output;
    // Calls the runtime without the network around it, so the shrunken input is visible before
    // anything restores its width.
    runtime->run(input, state, output);
    EXPECT_EQ(input.size(), 1u);
    EXPECT_TRUE(output.empty());
}

TEST(GruModifyVadRuntimeTest, WeightSetsThatCannotRunAreRefusedAtConstruction) {
    const std::string sizes =
        "GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime: wrong weights' sizes.";
    struct Case {
        const char* name;
        void (*change)(GruModel&);
    };
    const Case cases[] = {
        {"no non-linear matrix",
         [](GruModel& m) {
             m.omit = {"WeightNonLinear", "BaesNonLinear"};
         }},
        {"no linear matrix",
         [](GruModel& m) {
             // Both lists are cut down, so the absence of a linear output layer is what remains to
             // be refused.
             m.nonLinear.resize(1);
             m.nonLinearBias.resize(1);
             m.omit = {"WeightLinear", "BaesLinear"};
         }},
        {"fewer non-linear matrices than residual layers",
         [](GruModel& m) {
             // Three linear matrices mean two residual layers and an output layer, so a single
             // non-linear matrix leaves the second residual layer without a partner.
             m.nonLinear.resize(1);
             m.nonLinearBias.resize(1);
         }},
        {"two non-linear matrices beyond the linear ones",
         [](GruModel& m) {
             Random r(11);
             m.linear.resize(1);
             m.linearBias.resize(1);
             // Brings the non-linear list to three against one linear matrix.
             m.addNonLinear(r, kHidden, kState);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Random random(12);
        GruModel model = vadModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        expectAssert([&] { build<GruModifyVadExecutableNetworkRuntime>(weight); }, sizes);
    }
}

TEST(GruModifyVadRuntimeTest, AFailedStepLeavesTheFullInputBoundForTheNextWrite) {
    Random random(13);
    GruModel model = vadModel(random);
    // Two scores: refused after the run has shrunk the input to them.
    model.linear[2] = random.matrix(kHidden, 2);
    // Two values to match the two columns; a bias of another length would already be refused at
    // construction.
    model.linearBias[2] = random.vector(2);
    const auto weight = parse(model.writer());
    GruModifyVadExecutableNetwork network(build<GruModifyVadExecutableNetworkRuntime>(weight));
    expectAssert([&] { network.infer(); }, "GruModifyVadExecutableNetworkRuntime::run: incorrect size.");

    // Fetched after the failed step, since what matters is where the records point now.
    auto* input = static_cast<float*>(network.getInputTensors()[0].data);
    EXPECT_EQ(network.getOutputTensors()[0].data, input);
    // A caller writes its 244 features without reshaping.
    std::fill(input, input + kVadFeatures, 0.25f);
    // The state records must also still share one buffer after the failure, or the next step could
    // read one state and expose another.
    EXPECT_EQ(network.getInputTensors()[1].data, network.getOutputTensors()[1].data);
}

}  // namespace
