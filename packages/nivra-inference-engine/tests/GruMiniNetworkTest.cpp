/*
 * Runs a small GRU network with random weights and compares its output and state with a reference
 * that spells out each step. A model is kept as plain tensors, serialised by a writer and parsed
 * back, and the runtime is built from the parsed weight. Tests then drive the network through its
 * tensor records: fill the feature window, call infer, and read the records again, because a step
 * can replace the output tensor. The later tests alter a good model and check whether construction
 * or the first step refuses it, and with which message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/executable-networks/GruMiniExecutableNetwork.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace GruTestSupport;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::GRU::GruMiniExecutableNetwork;
using NIVRA::INFER::GRU::MINI::GruMiniExecutableNetworkRuntime;

constexpr std::size_t kState = 4;
constexpr std::size_t kFeatures = 3;
constexpr std::size_t kHidden = 5;
constexpr std::size_t kOutputs = 2;

// Keeps the weights in editable form, so a test can damage one part before writer() serialises the
// whole. linear[i] belongs with linearBias[i].
struct MiniModel {
    std::vector<TensorValue> linear;
    std::vector<TensorValue> linearBias;
    TensorValue gate;
    TensorValue gateBias;
    // Keys that writer() leaves out, which imitates a weight set lacking those entries.
    std::set<std::string> omit;

    NativeWeightsWriter writer() const {
        NativeWeightsWriter w;
        w.addString("Version", "PNC_0.0.1");
        if (omit.count("WeightLinear") == 0)
            w.addTensorVector("WeightLinear", linear);
        // The key strings have to match the ones the runtime looks up, including this spelling;
        // the missing-key test expects them back in the error text.
        if (omit.count("BaesLinear") == 0)
            w.addTensorVector("BaesLinear", linearBias);
        if (omit.count("WeightGRU") == 0)
            w.addTensor("WeightGRU", gate);
        if (omit.count("BaesGRU") == 0)
            w.addTensor("BaesGRU", gateBias);
        return w;
    }
};

// Candidate [H, H + I], head [H1, H], [H, H1], [O, H]; gate [H, H + I].
MiniModel miniModel(Random& random) {
    MiniModel m;
    // Each shape is outputs by inputs, so shape[0] is also the bias length. With the constants
    // above the layers are 4x7, 5x4, 4x5 and 2x4.
    const std::vector<std::vector<std::uint64_t>> shapes{
        {kState, kState + kFeatures}, {kHidden, kState}, {kState, kHidden}, {kOutputs, kState}};
    for (const auto& shape : shapes) {
        m.linear.push_back(random.tensor(shape));
        m.linearBias.push_back(random.tensor({shape[0]}));
    }
    m.gate = random.tensor({kState, kState + kFeatures});
    m.gateBias = random.tensor({kState});
    return m;
}

// g = sigmoid(Wg v + bg), a = (1 - g) h, c = tanh(W0 [a, x] + b0), h' = g c + a; the
// head reads c.
struct Reference {
    // Held by reference, so the model must outlive the Reference, and a later change to the model
    // would alter the expected values.
    const MiniModel& m;
    Vec h;
    Vec step(const Vec& x) {
        const Vec g = sigmoid(linear(concat(h, x), m.gate, m.gateBias));
        Vec a(h.size());
        for (std::size_t i = 0; i < h.size(); ++i) {
            // The closed part of the gate scales the old state before the candidate is computed.
            // With g = 0.25 and h = 2, a is 1.5; a candidate of 1 then gives h' = 0.25 * 1 + 1.5 =
            // 1.75.
            a[i] = (1.0 - g[i]) * h[i];
        }
        const Vec c = map(linear(concat(a, x), m.linear[0], m.linearBias[0]), tanhOf);
        // The state moves on here, yet the head below goes on from c. Feeding it h instead would
        // give different outputs.
        h = add(mul(g, c), a);
        const Vec h1 = map(linear(c, m.linear[1], m.linearBias[1]), reluOf);
        const Vec h2 = map(linear(h1, m.linear[2], m.linearBias[2]), reluOf);
        return sigmoid(linear(h2, m.linear[3], m.linearBias[3]));
    }
};

std::shared_ptr<GruMiniExecutableNetworkRuntime> build(const std::shared_ptr<Weight>& weight) {
    // The runtime receives a plain reference and no shared pointer, so callers keep the weight in
    // a variable of their own while they use the result.
    return std::make_shared<GruMiniExecutableNetworkRuntime>(*weight);
}

class GruMiniNetworkTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order and each one needs those above it: random feeds
    // model, model feeds weight, and weight feeds network. Reordering them would read members not
    // yet constructed.
    Random random{50};
    MiniModel model = miniModel(random);
    std::shared_ptr<Weight> weight = parse(model.writer());
    GruMiniExecutableNetwork network{build(weight)};

    float* features() { return static_cast<float*>(network.getInputTensors()[0].data); }
    // The state sits in the same tensor, just before the feature window.
    const float* state() { return features() - kState; }
    // Looked up on each call, since infer may point the record at another tensor and a cached
    // pointer would go stale.
    const float* output() { return static_cast<const float*>(network.getOutputTensors()[0].data); }
};

TEST_F(GruMiniNetworkTest, TheInputRecordOpensOnlyTheFeatureWindowAndStatesItsSize) {
    const auto& inputs = network.getInputTensors();
    const auto& outputs = network.getOutputTensors();
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Input");
    EXPECT_EQ(inputs[0].shape, (std::vector<std::int64_t>{1, kFeatures}));
    EXPECT_EQ(outputs[0].name, "Output");
    EXPECT_EQ(outputs[0].shape, (std::vector<std::int64_t>{1, kOutputs}));
    for (const auto* r : {&inputs[0], &outputs[0]}) {
        EXPECT_EQ(r->elementType, InferElementType::FP32);
        EXPECT_EQ(r->layout, 5);
    }
    EXPECT_EQ(std::vector<float>(output(), output() + kOutputs), std::vector<float>(kOutputs, 0.0f));

    // One step gives the state non-zero values, so a fill that strayed into it would show up in
    // the comparison below.
    network.infer();
    const std::vector<float> stateAfter(state(), state() + kState);
    // A writer that sizes its copy from the record's shape stays inside the tensor.
    const auto count = static_cast<std::size_t>(network.getInputTensors()[0].shape[1]);
    std::fill(features(), features() + count, 0.75f);
    EXPECT_EQ(std::vector<float>(state(), state() + kState), stateAfter);
}

// With h and x both zero the matrix products vanish. The gate becomes sigmoid(bg), the retained
// part (1 - g) * 0 is zero, and the candidate is tanh(b0), so the new state is their product.
TEST_F(GruMiniNetworkTest, FromZeroStateAndFeaturesOnlyTheBiasesAct) {
    network.infer();
    for (std::size_t i = 0; i < kState; ++i) {
        // A gate bias of 0 and a candidate bias of 1 would give 0.5 * tanh(1), about 0.381.
        const double expected = sigmoidOf(model.gateBias.values[i]) * std::tanh(model.linearBias[0].values[i]);
        EXPECT_NEAR(state()[i], expected, 1e-6) << i;
    }
}

TEST_F(GruMiniNetworkTest, StepsMatchTheReferenceAndTheFeaturesStayInPlace) {
    Reference reference{model, Vec(kState, 0.0)};
    // Kept only to compare addresses at the end; it is not read through after a step.
    const float* firstOutputRecord = output();
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(t);
        const auto x = random.vector(kFeatures, 1.0f);
        std::copy(x.begin(), x.end(), features());
        network.infer();
        // reference.step has to run before reference.h is read, because it is the call that
        // advances the expected state.
        expectClose(output(), reference.step(toVec(x)));
        expectClose(state(), reference.h);
        EXPECT_EQ(std::vector<float>(features(), features() + kFeatures), x);
        EXPECT_EQ(network.getOutputTensors()[0].shape, (std::vector<std::int64_t>{1, kOutputs}));
    }
    // Re-pointed at each new output tensor.
    EXPECT_NE(output(), firstOutputRecord);
}

TEST_F(GruMiniNetworkTest, ReshapeAndResetAlwaysThrow) {
    const auto& input = network.getInputTensors()[0];
    // The list includes the shape the input already has, so even a reshape that would change
    // nothing must throw.
    for (const std::vector<std::int64_t>& shape : {std::vector<std::int64_t>{1, kFeatures}, {1, -1}, {}}) {
        expectThrow<NIVRA::COMMON::VmsFrameProcessingException>(
            [&] { network.reshapeTensor(input, shape); },
            "GruMiniExecutableNetwork::reshapeTensor: PNC model inputs and outputs cannot be reshaped.");
    }
    expectThrow<NIVRA::COMMON::VmsRuntimeErrorException>([&] { network.reset(); },
                                                         "GruMiniExecutableNetwork::reset: Not implemented");
}

TEST(GruMiniRuntimeTest, MissingKeysAreNamedInReadingOrder) {
    const std::vector<std::string> keys{"WeightLinear", "BaesLinear", "WeightGRU", "BaesGRU"};
    Random random(51);
    MiniModel model = miniModel(random);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // Drops key i and all keys after it. For i = 1 only WeightLinear is present, and the error
        // must name BaesLinear although two later keys are missing too; that is what proves the
        // reading order.
        model.omit = std::set<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.end());
        const auto weight = parse(model.writer());
        expectThrow<std::logic_error>([&] { build(weight); }, "ERROR DATA With Key: " + keys[i] + "doesn't exists");
    }
}

TEST(GruMiniRuntimeTest, WeightListsOtherThanFourLayersOrAStateWiderThanTheInputAreRefused) {
    const std::string sizes = "GruMiniExecutableNetworkRuntime::GruMiniExecutableNetworkRuntime: wrong weights' sizes.";
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a case can use only
        // the model it is given.
        void (*change)(MiniModel&);
    };
    const Case cases[] = {
        {"three layers",
         [](MiniModel& m) {
             // Weights and biases shrink together, so the layer count is the only thing wrong.
             m.linear.pop_back();
             m.linearBias.pop_back();
         }},
        {"five layers",
         [](MiniModel& m) {
             m.linear.push_back(m.linear.back());
             m.linearBias.push_back(m.linearBias.back());
         }},
        {"a bias missing", [](MiniModel& m) { m.linearBias.pop_back(); }},
        {"a state wider than the input",
         [](MiniModel& m) {
             // Every layer consistent with a state of 8 over an input of 7.
             Random r(52);
             // 4 + 3 + 1 = 8, one more than the input width of 7, which leaves no room for
             // features after the state.
             const std::uint64_t wide = kState + kFeatures + 1;
             m.gate = r.tensor({wide, kState + kFeatures});
             m.gateBias = r.tensor({wide});
             m.linear[0] = r.tensor({wide, kState + kFeatures});
             m.linearBias[0] = r.tensor({wide});
             m.linear[1] = r.tensor({kHidden, wide});
             m.linear[2] = r.tensor({wide, kHidden});
             m.linearBias[2] = r.tensor({wide});
             // The biases of layers 1 and 3 stay as they are, since their output widths, kHidden
             // and kOutputs, have not changed.
             m.linear[3] = r.tensor({kOutputs, wide});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeded for each case, so the cases start from the same model and differ only in their
        // change.
        Random random(53);
        MiniModel model = miniModel(random);
        c.change(model);
        const auto weight = parse(model.writer());
        expectAssert([&] { build(weight); }, sizes);
    }
}

TEST(GruMiniRuntimeTest, ShapeFaultsSurfaceFromTheLayersAndTheFirstStep) {
    Random random(54);
    {
        SCOPED_TRACE("a one-dimensional weight");
        MiniModel model = miniModel(random);
        // Holds 2 * 4 = 8 values, as many as the layer needs, but in one dimension, so only the
        // rank can be the reason for refusal.
        model.linear[3] = random.tensor({kOutputs * kState});
        const auto weight = parse(model.writer());
        EXPECT_THROW(build(weight), NIVRA::COMMON::VmsException);
    }
    {
        SCOPED_TRACE("a gate wider than the state");
        MiniModel model = miniModel(random);
        // Five gate values against a state of four. Gate and bias agree with each other, so
        // construction succeeds and the mismatch appears only when infer multiplies the gate by
        // the state.
        model.gate = random.tensor({kState + 1, kState + kFeatures});
        model.gateBias = random.tensor({kState + 1});
        const auto weight = parse(model.writer());
        GruMiniExecutableNetwork network(build(weight));
        expectThrow<NIVRA::COMMON::VmsInvalidParameterException>(
            [&] { network.infer(); }, "NivraBlas::vectorMultiplyBySymmetricCoefficient: incorrect vectors' size.");
    }
}

TEST(GruMiniRuntimeTest, TheNetworkRefusesAnEmptyRuntime) {
    expectAssert([] { GruMiniExecutableNetwork network(nullptr); },
                 "GruMiniExecutableNetwork::GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr");
}

}  // namespace
