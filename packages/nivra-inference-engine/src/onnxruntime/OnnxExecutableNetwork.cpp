#include "onnxruntime/OnnxExecutableNetwork.h"

#include <algorithm>
#include <cstring>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {

constexpr const char* kSourceFile = "onnx_executable_network";

std::size_t elementBytes(InferElementType type) {
    switch (type) {
        case InferElementType::FP64:
        case InferElementType::I64:
        case InferElementType::U64:
            return 8;
        case InferElementType::FP32:
        case InferElementType::I32:
        case InferElementType::U32:
            return 4;
        case InferElementType::FP16:
        case InferElementType::I16:
        case InferElementType::U16:
            return 2;
        default:
            return 1;
    }
}

// The library does not clear the values it allocates. An input that a caller leaves
// alone (a network's second input, which the caller may leave to the network) must
// not hand uninitialised memory to the model, so new input buffers start at zero.
void clearInput(const Tensor& record) {
    std::memset(record.data, 0,
                static_cast<std::size_t>(getTensorElementCount(record)) * elementBytes(record.elementType));
}

}  // namespace

OnnxExecutableNetwork::OnnxExecutableNetwork(std::shared_ptr<OnnxExecutableNetworkRuntime> runtimePointer)
    : runtime(std::move(runtimePointer)) {
    if (!runtime) {
        COMMON::handleAssert("OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer", kSourceFile,
                             __LINE__, "OnnxExecutableNetwork");
    }
    build(inputs, true);
    build(outputs, false);
}

OnnxExecutableNetwork::~OnnxExecutableNetwork() = default;

void OnnxExecutableNetwork::build(Side& side, bool isInput) {
    const std::size_t count = isInput ? runtime->getInputCount() : runtime->getOutputCount();
    side.records.reserve(count);
    side.values.reserve(count);
    // Reserved up front: the name pointers point into these strings.
    side.names.reserve(count);
    side.namePointers.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        TensorDescriptor descriptor = runtime->getTensorInfo(isInput, i);
        side.names.push_back(descriptor.name);
        side.namePointers[i] = side.names.back().c_str();
        Tensor record;
        if (isDynamicTensor(descriptor)) {
            side.values.emplace_back();
        } else {
            side.values.push_back(runtime->createTensor(isInput, i, descriptor.shape));
            record.data = OnnxExecutableNetworkRuntime::getData(*side.values.back());
        }
        static_cast<TensorDescriptor&>(record) = std::move(descriptor);
        if (isInput && record.data != nullptr) {
            clearInput(record);
        }
        side.records.push_back(std::move(record));
    }
}

std::vector<Tensor>& OnnxExecutableNetwork::getInputTensors() {
    return inputs.records;
}

std::vector<Tensor>& OnnxExecutableNetwork::getOutputTensors() {
    return outputs.records;
}

void OnnxExecutableNetwork::infer() {
    for (const Tensor& input : inputs.records) {
        if (input.data == nullptr) {
            throw COMMON::VmsInvalidParameterException("Invalid input tensor");
        }
    }
    std::vector<ONNX::OnnxValue> produced =
        runtime->run(inputs.namePointers, inputs.values, outputs.namePointers, outputs.records.size());
    for (std::size_t i = 0; i < produced.size(); ++i) {
        outputs.values[i] = std::move(produced[i]);
        OrtValue& value = *outputs.values[i];
        Tensor& record = outputs.records[i];
        record.elementType = OnnxExecutableNetworkRuntime::getElementType(value);
        record.layout = 0;
        record.shape = OnnxExecutableNetworkRuntime::getShape(value);
        record.data = OnnxExecutableNetworkRuntime::getData(value);
    }
}

bool OnnxExecutableNetwork::reshapeOn(Side& side, const Tensor& tensor, const std::vector<std::int64_t>& shape) {
    if (side.records.size() != side.values.size()) {
        throw COMMON::VmsInvalidParameterException("The numbers of native and ORT tensors differ.");
    }
    for (std::size_t i = 0; i < side.records.size(); ++i) {
        Tensor& record = side.records[i];
        if (&record != &tensor) {
            continue;
        }
        if (record.shape == shape) {
            return true;
        }
        ONNX::OnnxValue value = runtime->createTensor(shape, record.elementType);
        void* data = OnnxExecutableNetworkRuntime::getData(*value);
        side.values[i] = std::move(value);
        record.data = data;
        if (data == nullptr) {
            throw COMMON::VmsRuntimeErrorException("Failed to retrieve the tensor data pointer");
        }
        record.shape = shape;
        if (&side == &inputs) {
            clearInput(record);
        }
        return true;
    }
    return false;
}

void OnnxExecutableNetwork::reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) {
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t extent) { return extent < 1; })) {
        throw COMMON::VmsInvalidParameterException("Shape values should be non negative");
    }
    if (reshapeOn(inputs, tensor, shape) || reshapeOn(outputs, tensor, shape)) {
        return;
    }
    throw COMMON::VmsInvalidParameterException("Tensor with name: \"" + tensor.name + "\" isn't available for reshape");
}

void OnnxExecutableNetwork::reset() {
    throw COMMON::VmsRuntimeErrorException("OnnxExecutableNetwork::reset: Not implemented");
}

}  // namespace NIVRA::INFER
