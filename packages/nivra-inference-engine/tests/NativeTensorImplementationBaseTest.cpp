/*
 * Checks the tensor handling that native networks inherit, through a small network that doubles
 * its input. A test reshapes the input record, writes through its data pointer, calls infer and
 * reads the output record. Reshaping comes first, because a new network has no input buffer to
 * write to. Every test makes its own network, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/executable-networks/NativeTensorImplementationBase.h"
#include "nivra-common/VmsException.h"

namespace {

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsInvalidRangeException;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::Tensor;

// Doubles its input, the way a derived network fills its output from the input.
class DoublingNetwork : public NIVRA::INFER::NativeTensorImplementationBase {
public:
    // The argument is the number of outputs; the first test sees it as one output record.
    DoublingNetwork() : NativeTensorImplementationBase(1) {}

    void infer() override {
        NIVRA::BLAS::Tensor output = m_input;
        for (float& value : output.getData()) {
            value *= 2.0f;
        }
        // Replaces the whole output tensor, so the record that describes it must be brought up to
        // date after each infer.
        m_outputs[0] = std::move(output);
    }
};

// The tensor is passed by reference because reshapeTensor accepts only the network's own input
// record; a copy made here would be refused.
void expectInvalidParameter(DoublingNetwork& network, const Tensor& tensor, const std::vector<std::int64_t>& shape,
                            const char* message) {
    try {
        network.reshapeTensor(tensor, shape);
        ADD_FAILURE() << "reshaped";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(NativeTensorImplementationBaseTest, ANewNetworkHasADynamicUnnamedInputAndOneEmptyOutput) {
    DoublingNetwork network;
    ASSERT_EQ(network.getInputTensors().size(), 1u);
    const Tensor& input = network.getInputTensors()[0];
    EXPECT_TRUE(input.name.empty());
    // A shape of {0} with null data is how an input without a shape yet looks, and isDynamicTensor
    // reports it as dynamic.
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(input.data, nullptr);
    EXPECT_EQ(input.elementType, InferElementType{});
    EXPECT_EQ(input.layout, 0);
    EXPECT_TRUE(NIVRA::INFER::isDynamicTensor(input));

    const auto& outputs = network.getOutputTensors();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].shape, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(outputs[0].data, nullptr);
    EXPECT_THROW(NIVRA::INFER::findTensorByName("Input", network.getInputTensors()),
                 NIVRA::COMMON::VmsRuntimeErrorException);
}

TEST(NativeTensorImplementationBaseTest, TheFirstReshapeFixesTheInputShape) {
    DoublingNetwork network;
    // Refers to the record inside the network, so the checks below see what each reshape did to
    // it.
    const Tensor& input = network.getInputTensors()[0];
    network.reshapeTensor(input, {1, 80, 100});
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{1, 80, 100}));
    ASSERT_NE(input.data, nullptr);
    const float* values = static_cast<const float*>(input.data);
    // 1 * 80 * 100 = 8000 floats, all zero before anything is written.
    EXPECT_EQ(std::vector<float>(values, values + 8000), std::vector<float>(8000, 0.0f));

    const void* storage = input.data;
    network.reshapeTensor(input, {1, 80, 100});
    // Repeating the current shape is accepted and keeps the buffer, so pointers taken earlier
    // remain usable.
    EXPECT_EQ(input.data, storage);
    try {
        network.reshapeTensor(input, {1, 80, 50});
        ADD_FAILURE() << "reshaped";
    } catch (const VmsInvalidRangeException& e) {
        EXPECT_STREQ(e.what(), "The tensor is static and its shape is not equal to the new shape.");
    }
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{1, 80, 100}));
}

TEST(NativeTensorImplementationBaseTest, OnlyTheInputRecordItselfMayBeReshaped) {
    DoublingNetwork network;
    // Equal in every field but at another address, which is enough to be refused even for the
    // shape it already has.
    const Tensor copy = network.getInputTensors()[0];
    expectInvalidParameter(network, copy, {0}, "I don't own input tensor. Cannot reshape it!");
    expectInvalidParameter(network, network.getOutputTensors()[0], {1, 2},
                           "I don't own input tensor. Cannot reshape it!");
    EXPECT_EQ(network.getInputTensors()[0].data, nullptr);
}

TEST(NativeTensorImplementationBaseTest, ShapesTheTensorCannotHoldLeaveTheInputDynamic) {
    DoublingNetwork network;
    const Tensor& input = network.getInputTensors()[0];
    const char* cannotHold = "NativeTensorImplementationBase::reshapeTensor: the tensor cannot hold the new shape.";
    expectInvalidParameter(network, input, {1, -1}, cannotHold);
    // 2^32 * 2^32 = 2^64 does not fit in 64 bits, so the element count has to be checked for
    // overflow and not just multiplied.
    expectInvalidParameter(network, input, {std::int64_t{1} << 32, std::int64_t{1} << 32}, cannotHold);
    expectInvalidParameter(network, input, {}, "Tensor::validateShape: Tensor shape must be non empty.");
    expectInvalidParameter(network, input, {2, 0},
                           "Tensor::validateShape: One of multidimensional tensor dimensions is zero.");
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(input.data, nullptr);
    // After four refusals the input still counts as dynamic, so the first valid shape is accepted.
    network.reshapeTensor(input, {2, 3});
    EXPECT_EQ(input.shape, (std::vector<std::int64_t>{2, 3}));
}

TEST(NativeTensorImplementationBaseTest, OutputRecordsAreRebuiltInPlaceAfterEveryInfer) {
    DoublingNetwork network;
    const Tensor& input = network.getInputTensors()[0];
    network.reshapeTensor(input, {1, 3});
    // Taken once after the reshape and used for both runs: infer leaves the input buffer where it
    // is.
    float* in = static_cast<float*>(input.data);
    in[0] = 1.0f;
    in[1] = 2.0f;
    in[2] = 3.0f;
    network.infer();
    const Tensor* first = &network.getOutputTensors()[0];
    EXPECT_EQ(first->shape, (std::vector<std::int64_t>{1, 3}));
    const float* out = static_cast<const float*>(first->data);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2.0f, 4.0f, 6.0f}));

    in[0] = 5.0f;
    network.infer();
    const Tensor* second = &network.getOutputTensors()[0];
    // The record keeps its address between runs, so callers may hold on to it.
    EXPECT_EQ(second, first);
    // Reads data from the record again and not through the earlier out pointer, since infer put a
    // new tensor in place. 5 doubled gives 10.
    EXPECT_EQ(static_cast<const float*>(second->data)[0], 10.0f);
}

TEST(NativeTensorImplementationBaseTest, ResetIsRefused) {
    DoublingNetwork network;
    try {
        // DoublingNetwork does not override reset, so this reaches the base class, which throws.
        network.reset();
        ADD_FAILURE() << "reset";
    } catch (const NIVRA::COMMON::VmsRuntimeErrorException& e) {
        EXPECT_STREQ(e.what(), "NativeTensorImplementationBase::reset: Not implemented");
    }
}

}  // namespace
