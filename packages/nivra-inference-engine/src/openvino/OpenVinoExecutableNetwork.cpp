/*
 * Keeps a list of input and output records in step with the tensors of one inference request, so
 * that callers read and write through the records' data pointers. Names link the two: each record
 * takes its name from a model port, and that name later fetches the tensor from the request. With
 * a static model the constructor binds everything; with a dynamic one reshapeTensor has to supply
 * the shapes before infer can run.
 */
#include "openvino/OpenVinoExecutableNetwork.h"

#include <algorithm>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "openvino/OpenVinoElementType.h"

namespace NIVRA::INFER {

namespace {

constexpr const char* kSourceFile = "openvino_executable_network";

// Does not return, so the checks in reshapeTensor need no exit of their own.
[[noreturn]] void refuseReshape(const char* reason) {
    throw COMMON::VmsFrameProcessingException(std::string("OpenVinoExecutableNetwork::reshapeTensor : ") + reason);
}

Tensor recordOf(const ov::Output<const ov::Node>& port) {
    Tensor record;
    record.name = port.get_any_name();
    record.elementType = OPENVINO::toInferElementType(port.get_element_type());
    const ov::PartialShape& shape = port.get_partial_shape();
    for (std::size_t d = 0; d < shape.size(); ++d) {
        // Any dimension that is not fixed becomes -1, even a bounded one: {1..8, 3, 224, 224} is
        // recorded as {-1, 3, 224, 224}. hasUnknownExtent looks for this mark.
        record.shape.push_back(shape[d].is_static() ? shape[d].get_length() : -1);
    }
    record.layout = 0;
    return record;
}

std::vector<std::int64_t> shapeOf(const ov::Tensor& tensor) {
    const ov::Shape& shape = tensor.get_shape();
    return {shape.begin(), shape.end()};
}

bool hasUnknownExtent(const Tensor& record) {
    return std::find(record.shape.begin(), record.shape.end(), -1) != record.shape.end();
}

}  // namespace

OpenVinoExecutableNetwork::OpenVinoExecutableNetwork(std::shared_ptr<OpenVinoExecutableNetworkRuntime> runtimePointer)
    : runtime(std::move(runtimePointer)) {
    if (!runtime) {
        COMMON::handleAssert("OpenVinoExecutableNetwork::OpenVinoExecutableNetwork: Invalid openVino runtime pointer",
                             kSourceFile, __LINE__, "OpenVinoExecutableNetwork");
    }
    const bool dynamic = runtime->isDynamic();
    // The request has to exist before the loops below, which take the data pointers from it.
    if (!dynamic) {
        request = runtime->createInferRequest();
    }
    const auto ports = runtime->getInputs();
    inputs.reserve(ports.size());
    for (const auto& port : ports) {
        inputs.push_back(recordOf(port));
        if (!dynamic) {
            inputs.back().data = request.get_tensor(inputs.back().name).data();
        }
    }
    const auto outputPorts = runtime->getOutputs();
    outputs.reserve(outputPorts.size());
    for (const auto& port : outputPorts) {
        outputs.push_back(recordOf(port));
        if (!dynamic) {
            outputs.back().data = request.get_tensor(outputs.back().name).data();
        }
    }
}

OpenVinoExecutableNetwork::~OpenVinoExecutableNetwork() = default;

// Callers may write through data but must not add, remove or rename records: reshapeTensor
// compares their addresses, and their names are the keys into the request.
std::vector<Tensor>& OpenVinoExecutableNetwork::getInputTensors() {
    return inputs;
}

std::vector<Tensor>& OpenVinoExecutableNetwork::getOutputTensors() {
    return outputs;
}

void OpenVinoExecutableNetwork::infer() {
    request.infer();
    if (runtime->isDynamic()) {
        bindOutputs();
    }
}

void OpenVinoExecutableNetwork::bindOutputs() {
    for (Tensor& record : outputs) {
        // This is only a handle; the memory stays with the request, so the pointer stored below
        // outlives the local variable.
        const ov::Tensor tensor = request.get_tensor(record.name);
        record.shape = shapeOf(tensor);
        record.data = tensor.data();
    }
}

// An input is looked up by name and then compared by address, so the caller has to pass the record
// obtained from getInputTensors; a copy with the same name is refused.
void OpenVinoExecutableNetwork::reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) {
    if (!runtime->isDynamic()) {
        refuseReshape("Tensor reshape applicable for dynamic tensors only");
    }
    // Zero is allowed. Refusing negatives also keeps a new -1 out of the records, where it would
    // mean an extent still unknown.
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t extent) { return extent < 0; })) {
        refuseReshape("Shape values should be non negative");
    }
    const auto input =
        std::find_if(inputs.begin(), inputs.end(), [&](const Tensor& record) { return record.name == tensor.name; });
    if (input != inputs.end()) {
        if (!isDynamicTensor(*input)) {
            refuseReshape("Can only reshape dynamic tensors.");
        }
        input->shape = shape;
        if (&*input != &tensor) {
            refuseReshape("Invalid tensor to reshape.");
        }
    } else if (std::none_of(outputs.begin(), outputs.end(),
                            [&](const Tensor& record) { return record.name == tensor.name; })) {
        // The name of an output gets past this check, but the shape given for it is not stored:
        // output shapes are read from the request.
        refuseReshape("Invalid tensor name.");
    }
    // With two dynamic inputs, the first call stops here because the other still holds a -1; the
    // second call finds none and goes on to create the request.
    if (std::any_of(inputs.begin(), inputs.end(), hasUnknownExtent) || request) {
        return;
    }
    request = runtime->createInferRequest();
    for (Tensor& record : inputs) {
        // The request's tensor is given the record's shape first, so that it holds at
        // least as many elements as a caller writes through data.
        ov::Tensor requestTensor = request.get_tensor(record.name);
        requestTensor.set_shape(ov::Shape(record.shape.begin(), record.shape.end()));
        // Read only after set_shape, since resizing may move the tensor to new memory.
        record.data = requestTensor.data();
    }
    // These bindings date from before the first run; infer replaces them through bindOutputs.
    for (Tensor& record : outputs) {
        const ov::Tensor requestTensor = request.get_tensor(record.name);
        record.shape = shapeOf(requestTensor);
        record.data = requestTensor.data();
    }
}

void OpenVinoExecutableNetwork::reset() {
    throw COMMON::VmsRuntimeErrorException("OpenVinoExecutableNetwork::reset: Not implemented");
}

}  // namespace NIVRA::INFER
