/*
 * Drives the shared base of the GRU networks with a fake runtime whose arithmetic can be done by
 * hand. TestNetwork exposes the base's buffers, so the tests can compare them with the tensor
 * records that callers see. The cycle under test is reshape, write through the record, infer. A
 * run may replace a buffer's storage, so the base has to point the records at the buffers again
 * afterwards, even when the run throws. The state carries over from step to step until reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "GruTestSupport.h"
#include "native/executable-networks/GruExecutableNetworkBase.h"
#include "nivra-common/VmsException.h"

namespace {

using namespace GruTestSupport;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::Tensor;
using NIVRA::INFER::GRU::GruExecutableNetworkBase;
using NIVRA::INFER::GRU::GruExecutableNetworkRuntime;

// Adds the feature sum to every state value (replacing the state's storage, as the
// real mixes do), outputs sum + state[0] three times, and leaves two working values
// in the input. With failAfterState it throws right after the state was replaced.
class FakeRuntime : public GruExecutableNetworkRuntime {
public:
    // stateSize comes from the runtime base class; TestNetwork passes it on to size the state
    // buffer.
    explicit FakeRuntime(std::size_t states) { stateSize = states; }

    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const override {
        const float sum = std::accumulate(input.begin(), input.end(), 0.0f);
        std::vector<float> next(state);
        for (float& x : next) {
            x += sum;
        }
        // The swap moves a new allocation into state, so a record still holding the old pointer
        // would dangle once next is destroyed.
        state.swap(next);
        if (failAfterState) {
            throw NIVRA::COMMON::VmsRuntimeErrorException("run failed");
        }
        // Uses the state already updated. From a zero state, features {1, 2} give sum 3, state 3
        // and output 3 + 3 = 6.
        output.assign(3, sum + state[0]);
        // Changes the input's contents and possibly its size, so the tests can tell whether the
        // base follows the buffer after a run.
        input.assign(2, -1.0f);
    }

    bool failAfterState = false;
};

class TestNetwork : public GruExecutableNetworkBase {
public:
    // The base is built before the member, so getStateSize is read from the parameter before
    // std::move empties it.
    explicit TestNetwork(std::shared_ptr<FakeRuntime> runtime)
        : GruExecutableNetworkBase(runtime->getStateSize()), runtime(std::move(runtime)) {}

    void infer() override { inferWith(*runtime); }

    const std::vector<float>& input() const { return inputBuffer; }
    const std::vector<float>& output() const { return outputBuffer; }
    const std::vector<float>& state() const { return stateBuffer; }

    std::shared_ptr<FakeRuntime> runtime;
};

class GruExecutableNetworkBaseTest : public ::testing::Test {
protected:
    // Declared before network, which is initialised from it. The fixture keeps its share so that a
    // test can switch failAfterState on after construction.
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(4);
    TestNetwork network{runtime};

    Tensor& inputRecord() { return network.getInputTensors()[0]; }
    Tensor& outputRecord() { return network.getOutputTensors()[0]; }

    // The input and output state records must view one and the same buffer, so a caller sees the
    // new state through either.
    void expectStateRecordsBound() {
        EXPECT_EQ(network.getInputTensors()[1].data, network.state().data());
        EXPECT_EQ(network.getOutputTensors()[1].data, network.state().data());
        EXPECT_EQ(network.getInputTensors()[1].shape, (std::vector<std::int64_t>{1, 4}));
    }
};

TEST_F(GruExecutableNetworkBaseTest, StartsWithDynamicUnboundRecordsAndAZeroState) {
    const auto& inputs = network.getInputTensors();
    const auto& outputs = network.getOutputTensors();
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "Input");
    EXPECT_EQ(inputs[1].name, "State");
    EXPECT_EQ(outputs[0].name, "Output");
    EXPECT_EQ(outputs[1].name, "State");
    // There is no buffer to write to until a reshape gives the -1 extent a size.
    for (const Tensor* r : {&inputs[0], &outputs[0]}) {
        EXPECT_EQ(r->data, nullptr);
        EXPECT_EQ(r->shape, (std::vector<std::int64_t>{1, -1}));
    }
    for (const Tensor* r : {&inputs[0], &inputs[1], &outputs[0], &outputs[1]}) {
        EXPECT_EQ(r->elementType, InferElementType::FP32);
        EXPECT_EQ(r->layout, 5);
    }
    expectStateRecordsBound();
    EXPECT_EQ(network.state(), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(network.input().empty());
}

TEST_F(GruExecutableNetworkBaseTest, ReshapeRefusesOtherRecordsAndBadShapesBeforeChangingAnything) {
    // Equal in every field to the real record but at another address: reshapeTensor accepts a
    // tensor by identity, not by value.
    const Tensor copy = inputRecord();
    TestNetwork other{runtime};
    struct Case {
        const char* name;
        const Tensor* tensor;
        std::vector<std::int64_t> shape;
        const char* message;
    };
    const Case cases[] = {
        {"state",
         &network.getInputTensors()[1],
         {1, 3},
         "GruExecutableNetworkBase::reshapeTensor: Only input and output tensors may be reshaped."},
        {"one negative",
         &inputRecord(),
         {1, -1},
         "GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions."},
        {"one dimension", &inputRecord(), {3}, "GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions."},
        {"three dimensions",
         &outputRecord(),
         {1, 1, 3},
         "GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions."},
        {"a copy", &copy, {1, 3}, "GruExecutableNetworkBase::reshapeTensor: Invalid tensor to reshape."},
        {"another network's",
         &other.getOutputTensors()[0],
         {1, 3},
         "GruExecutableNetworkBase::reshapeTensor: Invalid tensor to reshape."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrow<VmsInvalidParameterException>([&] { network.reshapeTensor(*c.tensor, c.shape); }, c.message);
        // Checked after every case, so a refusal that had already stored the shape or resized the
        // buffer would show.
        EXPECT_EQ(inputRecord().shape, (std::vector<std::int64_t>{1, -1}));
        EXPECT_EQ(inputRecord().data, nullptr);
        EXPECT_TRUE(network.input().empty());
    }
}

TEST_F(GruExecutableNetworkBaseTest, ReshapeSizesTheInputBufferForBothNames) {
    network.reshapeTensor(inputRecord(), {2, 3});
    EXPECT_EQ(inputRecord().shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(network.input().size(), 6u);
    EXPECT_EQ(inputRecord().data, network.input().data());

    // Two negative extents multiply to a positive count.
    network.reshapeTensor(inputRecord(), {-1, -2});
    EXPECT_EQ(network.input().size(), 2u);

    // Reshaping the output record changes its shape, yet the buffer resized is the input's: 1 * 5
    // = 5 values, while the output buffer waits for a run to fill it.
    network.reshapeTensor(outputRecord(), {1, 5});
    EXPECT_EQ(outputRecord().shape, (std::vector<std::int64_t>{1, 5}));
    EXPECT_TRUE(network.output().empty());
    EXPECT_EQ(network.input().size(), 5u);

    network.reshapeTensor(inputRecord(), {1, 0});
    EXPECT_TRUE(network.input().empty());
}

TEST_F(GruExecutableNetworkBaseTest, InferMakesTheInputDynamicAgainAndBindsEveryRecord) {
    const auto first = step(network, {1.0f, 2.0f});
    EXPECT_EQ(first, std::vector<float>(3, 6.0f));
    EXPECT_EQ(inputRecord().shape, (std::vector<std::int64_t>{1, -1}));
    // The shape is open again, but the data pointer follows the two values the run left in the
    // input buffer.
    EXPECT_EQ(inputRecord().data, network.input().data());
    EXPECT_EQ(outputRecord().shape, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(outputRecord().data, network.output().data());
    expectStateRecordsBound();

    // The state carried over changes the next output; reset brings the first back.
    EXPECT_NE(step(network, {1.0f, 2.0f}), first);
    // The second step moved the state from 3 to 6 and gave 9. reset writes zeros without
    // shrinking: the output keeps three values, the input the two the run left.
    network.reset();
    EXPECT_EQ(network.state(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(network.output(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(network.input(), std::vector<float>(2, 0.0f));
    EXPECT_EQ(step(network, {1.0f, 2.0f}), first);
}

TEST_F(GruExecutableNetworkBaseTest, ARunThatThrowsAfterReplacingTheStateLeavesEveryRecordBound) {
    // Leaves 1 in every state value, the starting point of the failing run.
    step(network, {1.0f});
    runtime->failAfterState = true;
    network.reshapeTensor(inputRecord(), {1, 2});
    static_cast<float*>(inputRecord().data)[0] = 2.0f;
    static_cast<float*>(inputRecord().data)[1] = 0.0f;
    EXPECT_THROW(network.infer(), NIVRA::COMMON::VmsRuntimeErrorException);

    expectStateRecordsBound();
    // Read through the record: the state the failed run left (1 + 2 per value).
    EXPECT_EQ(static_cast<const float*>(network.getOutputTensors()[1].data)[3], 3.0f);
    // The caller is made to reshape before writing again.
    EXPECT_EQ(inputRecord().shape, (std::vector<std::int64_t>{1, -1}));
    EXPECT_EQ(inputRecord().data, network.input().data());

    runtime->failAfterState = false;
    // The state survived the failure: 3 + 1 = 4, and the output is 1 + 4 = 5.
    EXPECT_EQ(step(network, {1.0f}), std::vector<float>(3, 5.0f));
}

}  // namespace
