/*
 * Loads ONNX models through the shared InferenceEngine and checks what a caller gets back. A test
 * builds a configuration, load() turns it into a network, and the test then drives that network
 * through its tensor records: write the input, infer, read the output and compare it with a
 * reference computed apart. The engine's cache outlives a single test, so tests use configuration
 * names of their own, and repeat a name where sharing or a clash is the point. Refusals are
 * checked by exception type and, mostly, by exact text. The last test covers the element type
 * table without loading a model.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "BackendTestSupport.h"
#include "nivra-common/VmsException.h"
#include "onnxruntime/OnnxElementType.h"
#include "onnxruntime/OnnxExecutableNetwork.h"

namespace {

using namespace BackendTest;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsRuntimeErrorException;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::InferenceEngine;
using NIVRA::INFER::Tensor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The empty second argument is the status callback, which these tests have no use for.
std::shared_ptr<NIVRA::INFER::IExecutableNetwork> load(const std::shared_ptr<ExecutableNetworkConfiguration>& config) {
    return InferenceEngine::getInstance().loadNetwork(config, {});
}

// Runs the call and returns the text of the expected exception for an exact comparison. An
// exception of another type isn't caught here and fails the running test, while a call that
// returns normally records a failure and yields an empty string, so the caller's comparison still
// runs.
template <typename Exception>
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(OnnxBackendTest, StaticModelBindsItsRecordsAndComputesTheModel) {
    auto network = load(onnxConfig("onnx-affine", "affine.onnx"));
    ASSERT_EQ(network->getInputTensors().size(), 1u);
    ASSERT_EQ(network->getOutputTensors().size(), 1u);
    const Tensor& input = network->getInputTensors()[0];
    EXPECT_EQ(input.name, "Input");
    EXPECT_THAT(input.shape, ElementsAre(1, 4));
    EXPECT_EQ(input.elementType, InferElementType::FP32);
    EXPECT_EQ(input.layout, 0);
    ASSERT_NE(input.data, nullptr);
    // Held as a pointer so that the record's address can be compared after each run.
    const Tensor* output = &network->getOutputTensors()[0];
    EXPECT_EQ(output->name, "Output");
    EXPECT_THAT(output->shape, ElementsAre(1, 3));
    EXPECT_NE(output->data, nullptr);

    std::vector<float> w, b;
    affineWeights(w, b);
    for (const std::vector<float>& x : {std::vector<float>{0.5f, -1.0f, 2.0f, 0.25f}, std::vector<float>{0, 0, 0, 0}}) {
        writeFloats(input, x);
        network->infer();
        // The record stays in its place; its buffer is the run's.
        EXPECT_EQ(output, &network->getOutputTensors()[0]);
        EXPECT_EQ(output->elementType, InferElementType::FP32);
        EXPECT_THAT(output->shape, ElementsAre(1, 3));
        expectClose(readFloats(*output), affineReference(x, w, b), 1e-6);
    }
}

TEST(OnnxBackendTest, DynamicInputWaitsForReshapeAndRefusesBadShapesAndForeignRecords) {
    auto network = load(onnxConfig("onnx-affine-dynamic", "affine-dynamic.onnx"));
    Tensor& input = network->getInputTensors()[0];
    // With an open dimension there is no size to allocate, so data stays null and infer() refuses
    // until a reshape fixes the shape.
    EXPECT_EQ(input.data, nullptr);
    EXPECT_THAT(input.shape, ElementsAre(-1, 4));
    EXPECT_EQ(messageOf<VmsInvalidParameterException>([&] { network->infer(); }), "Invalid input tensor");

    EXPECT_EQ(messageOf<VmsInvalidParameterException>([&] {
                  // Zero is refused as a dimension too, and the record stays unbound afterwards.
                  network->reshapeTensor(input, {0, 4});
              }),
              "Shape values should be non negative");
    EXPECT_EQ(input.data, nullptr);
    // The copy equals the record in every field, so its refusal shows that reshapeTensor goes by
    // the record's identity and not by its name. Callers must pass the reference they got from the
    // network.
    const Tensor copy = input;
    EXPECT_EQ(messageOf<VmsInvalidParameterException>([&] {
                  network->reshapeTensor(copy, {2, 4});
              }),
              "Tensor with name: \"Input\" isn't available for reshape");

    network->reshapeTensor(input, {2, 4});
    EXPECT_THAT(input.shape, ElementsAre(2, 4));
    ASSERT_NE(input.data, nullptr);
    // Pointers taken from data before a reshape to the same shape stay usable after it.
    void* bound = input.data;
    network->reshapeTensor(input, {2, 4});
    EXPECT_EQ(input.data, bound) << "the same shape keeps the buffer";

    // Two rows of four values fill the shape (2, 4); the model turns each row into three outputs,
    // hence (2, 3) below.
    const std::vector<float> x{1, 2, 3, 4, -1, -2, -3, -4};
    writeFloats(input, x);
    network->infer();
    const Tensor& output = network->getOutputTensors()[0];
    EXPECT_THAT(output.shape, ElementsAre(2, 3));
    std::vector<float> w, b;
    affineWeights(w, b);
    expectClose(readFloats(output), affineReference(x, w, b), 1e-6);
}

TEST(OnnxBackendTest, ResetIsRefused) {
    auto network = load(onnxConfig("onnx-affine-reset", "affine.onnx"));
    EXPECT_EQ(messageOf<VmsRuntimeErrorException>([&] { network->reset(); }),
              "OnnxExecutableNetwork::reset: Not implemented");
}

TEST(OnnxBackendTest, ModelsTheBackEndCannotServeFailToLoadAndLeaveNothingCached) {
    // A boolean input has no element code.
    EXPECT_THROW(load(onnxConfig("onnx-bool", "bool-input.onnx")), std::out_of_range);

    auto garbage = onnxConfig("onnx-garbage", "affine.onnx");
    // Four bytes are no ONNX model. The runtime library's own Ort::Exception reaches the caller
    // without being wrapped in one of the Vms types.
    garbage->modelBlob = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3, 4});
    EXPECT_THROW(load(garbage), Ort::Exception);
    auto empty = onnxConfig("onnx-garbage", "affine.onnx");
    empty->modelBlob = std::make_shared<std::vector<unsigned char>>();
    EXPECT_THROW(load(empty), Ort::Exception);
    // The failed loads stored nothing: the same key now builds a new runtime.
    EXPECT_NE(load(onnxConfig("onnx-garbage", "affine.onnx")), nullptr);

    NIVRA::INFER::ExecutableNetworkConfiguration noBlob;
    // Built directly, without the engine, so the check on a null blob is the constructor's own. A
    // blob that exists but is empty gets past it and fails with Ort::Exception, as above.
    EXPECT_EQ(messageOf<VmsRuntimeErrorException>([&] { NIVRA::INFER::OnnxExecutableNetworkRuntime runtime(noBlob); }),
              "Model blob is nullptr");
}

TEST(OnnxBackendTest, NetworksOfOneModelShareTheSessionWhileOneLives) {
    // Both networks stay in scope to the end of the test, so the load of other bytes at the end
    // happens while this name is in use.
    auto first = load(onnxConfig("onnx-shared", "affine.onnx"));
    auto second = load(onnxConfig("onnx-shared", "affine.onnx"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->getInputTensors()[0].data, second->getInputTensors()[0].data) << "each network has its values";
    // Other bytes under the same name are another model, even while the first one lives:
    // they get a runtime of their own (here one that the back end cannot serve).
    EXPECT_THROW(load(onnxConfig("onnx-shared", "bool-input.onnx")), std::out_of_range);
}

TEST(OnnxBackendTest, ARuntimeOfAnotherBackEndUnderTheKeyIsAnAssertion) {
    // Only the same bytes under the same name find another back end's runtime.
    auto nativeConfiguration = nativeConfig("cross-backend", "small-gru.native");
    // Must stay alive through the ONNX load, so that its runtime is there to be found under the
    // key.
    auto native = load(nativeConfiguration);
    auto onnx = onnxConfig("cross-backend", "affine.onnx");
    // Name and bytes now both match the native configuration, which is what makes the two keys
    // equal.
    onnx->modelBlob = nativeConfiguration->modelBlob;
    // A plain try block, because two parts of the message are checked and the rest of the text is
    // left open.
    try {
        load(onnx);
        FAIL() << "nothing was thrown";
    } catch (const VmsAssertException& e) {
        EXPECT_THAT(e.what(), HasSubstr("OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer"));
        EXPECT_THAT(e.what(), HasSubstr("onnx_executable_network"));
    }
    // The native runtime stays in the cache.
    EXPECT_NE(load(nativeConfig("cross-backend", "small-gru.native")), nullptr);
}

TEST(OnnxBackendTest, ElementTypeTableMapsBothWaysAndRefusesTheRest) {
    using NIVRA::INFER::ONNX::toInferElementType;
    using NIVRA::INFER::ONNX::toOnnxElementType;
    // Each pair is checked in both directions, so a type mapped to the wrong partner on one side
    // alone is noticed.
    const std::vector<std::pair<InferElementType, ONNXTensorElementDataType>> pairs{
        {InferElementType::FP16, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16},
        {InferElementType::FP32, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {InferElementType::FP64, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE},
        {InferElementType::I8, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8},
        {InferElementType::I16, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16},
        {InferElementType::I32, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32},
        {InferElementType::I64, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
        {InferElementType::U8, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8},
        {InferElementType::U16, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16},
        {InferElementType::U32, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32},
        {InferElementType::U64, ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64},
    };
    for (const auto& [infer, onnx] : pairs) {
        EXPECT_EQ(toInferElementType(onnx), infer);
        EXPECT_EQ(toOnnxElementType(infer), onnx);
    }
    // The 4-bit types exist in InferElementType but have no entry in this table.
    EXPECT_THROW(toOnnxElementType(InferElementType::I4), std::out_of_range);
    EXPECT_THROW(toOnnxElementType(InferElementType::U4), std::out_of_range);
    EXPECT_THROW(toInferElementType(ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL), std::out_of_range);
    EXPECT_THROW(toInferElementType(ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING), std::out_of_range);
}

}  // namespace
