/*
 * Keeps the buffers of one recurrent network and the records that expose them to callers.
 * Reshaping sizes the input buffer, a run works on all three buffers, and binding then points the
 * records at wherever their storage now is. The records hold raw pointers, so whatever resizes a
 * buffer must bind its records again.
 */
#include "native/executable-networks/GruExecutableNetworkBase.h"

#include <algorithm>
#include <string>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER::GRU {

namespace {

constexpr std::int32_t kLayout = 5;

Tensor record(void* data, const std::string& name, std::vector<std::int64_t> shape) {
    Tensor tensor;
    tensor.data = data;
    tensor.name = name;
    tensor.shape = std::move(shape);
    tensor.elementType = InferElementType::FP32;
    tensor.layout = kLayout;
    return tensor;
}

const std::vector<std::int64_t> kDynamicShape{1, -1};

}  // namespace

// The state buffer gets its final size before the body runs, so both "State" records can point at
// it at once. "Input" and "Output" start with null data.
GruExecutableNetworkBase::GruExecutableNetworkBase(std::size_t stateSize) : stateBuffer(stateSize, 0.0f) {
    // The base's own makers, whatever a subclass overrides.
    inputTensors = {GruExecutableNetworkBase::makeInputTensor(), GruExecutableNetworkBase::makeStateTensor()};
    outputTensors = {GruExecutableNetworkBase::makeOutputTensor(), GruExecutableNetworkBase::makeStateTensor()};
}

GruExecutableNetworkBase::~GruExecutableNetworkBase() = default;

std::vector<Tensor>& GruExecutableNetworkBase::getInputTensors() {
    return inputTensors;
}

std::vector<Tensor>& GruExecutableNetworkBase::getOutputTensors() {
    return outputTensors;
}

void GruExecutableNetworkBase::reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) {
    const bool isInput = tensor.name == "Input";
    if (!isInput && tensor.name != "Output") {
        throw COMMON::VmsInvalidParameterException(
            "GruExecutableNetworkBase::reshapeTensor: Only input and output tensors may be reshaped.");
    }
    // Wrapping 64-bit product: two negative extents pass, one is refused.
    const auto product =
        shape.size() == 2
            ? static_cast<std::int64_t>(static_cast<std::uint64_t>(shape[0]) * static_cast<std::uint64_t>(shape[1]))
            : std::int64_t{-1};
    // A shape without exactly two extents took -1 above, so its extents are never indexed. {1, -1}
    // gives -1 and is refused, {1, 320} gives 320, and {1, 0} passes and empties the buffer.
    if (shape.size() != 2 || product < 0) {
        throw COMMON::VmsInvalidParameterException(
            "GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions.");
    }
    Tensor& target = isInput ? inputTensors[0] : outputTensors[0];
    // Compares addresses, so a copy of the record with the right name is refused.
    if (&tensor != &target) {
        throw COMMON::VmsInvalidParameterException(
            "GruExecutableNetworkBase::reshapeTensor: Invalid tensor to reshape.");
    }
    // Sized first, so that a size the buffer cannot take leaves the record as it was.
    inputBuffer.resize(static_cast<std::size_t>(product), 0.0f);
    target.shape = shape;
    // The resize may have moved the storage, so "Input" is bound again even when "Output" was the
    // record reshaped.
    inputTensors[0].data = inputBuffer.data();
}

// Filling keeps the storage where it is, so the records stay valid without a new bind.
void GruExecutableNetworkBase::reset() {
    std::fill(inputBuffer.begin(), inputBuffer.end(), 0.0f);
    std::fill(outputBuffer.begin(), outputBuffer.end(), 0.0f);
    std::fill(stateBuffer.begin(), stateBuffer.end(), 0.0f);
}

void GruExecutableNetworkBase::bindTensors() {
    inputTensors[0].data = inputBuffer.data();
    outputTensors[0].data = outputBuffer.data();
    // Taken from the size the run left, which replaces any shape given to "Output" through
    // reshapeTensor: 22 values give {1, 22}.
    outputTensors[0].shape = {1, static_cast<std::int64_t>(outputBuffer.size())};
    // Found as the last record of its list, so "State" must stay last in both.
    inputTensors.back().data = stateBuffer.data();
    outputTensors.back().data = stateBuffer.data();
}

Tensor GruExecutableNetworkBase::makeInputTensor() {
    return record(nullptr, "Input", kDynamicShape);
}

Tensor GruExecutableNetworkBase::makeOutputTensor() {
    return record(nullptr, "Output", kDynamicShape);
}

Tensor GruExecutableNetworkBase::makeStateTensor() {
    return record(stateBuffer.data(), "State", {1, static_cast<std::int64_t>(stateBuffer.size())});
}

void GruExecutableNetworkBase::inferWith(const GruExecutableNetworkRuntime& runtime) {
    try {
        runtime.run(inputBuffer, stateBuffer, outputBuffer);
    } catch (...) {
        // bindTensors leaves the input shape alone, so it is made dynamic here, on the failing
        // path as on the normal one.
        inputTensors[0].shape = kDynamicShape;
        bindTensors();
        throw;
    }
    inputTensors[0].shape = kDynamicShape;
    bindTensors();
}

}  // namespace NIVRA::INFER::GRU
