#include "native/executable-networks/GruModifyVadExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_gru_modify_vad_executable_network";
}  // namespace

namespace NIVRA::INFER::GRU {

namespace {

// The feature count of the voice-activity models.
constexpr std::size_t kInputSize = 244;
constexpr std::int32_t kInputLayout = 5;
constexpr std::int32_t kOutputLayout = 7;

}  // namespace

GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork(
    std::shared_ptr<GruModifyVadExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert(
            "GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr.", kSource,
            __LINE__, "GruModifyVadExecutableNetwork");
    }
    inputBuffer.resize(kInputSize, 0.0f);
    inputTensors[0] = GruModifyVadExecutableNetwork::makeInputTensor();
    inputTensors[1] = makeStateTensor();
    outputTensors[0] = GruModifyVadExecutableNetwork::makeOutputTensor();
    outputTensors[1] = makeStateTensor();
}

GruModifyVadExecutableNetwork::~GruModifyVadExecutableNetwork() = default;

void GruModifyVadExecutableNetwork::reshapeTensor(const Tensor& /*tensor*/,
                                                  const std::vector<std::int64_t>& /*shape*/) {
    throw COMMON::VmsInvalidParameterException(
        "GruModifyVadExecutableNetwork::reshapeTensor: Reshape not supported for vad");
}

void GruModifyVadExecutableNetwork::infer() {
    try {
        runtime->run(inputBuffer, stateBuffer, outputBuffer);
    } catch (...) {
        // The caller writes 244 values without reshaping, so the buffer must hold them
        // whatever the failed run left in it.
        inputBuffer.resize(kInputSize, 0.0f);
        bindTensors();
        throw;
    }
    // The score stays at index 0.
    inputBuffer.resize(kInputSize, 0.0f);
    bindTensors();
}

void GruModifyVadExecutableNetwork::reset() {
    throw COMMON::VmsRuntimeErrorException("GruModifyVadExecutableNetwork::reset: Not implemented");
}

void GruModifyVadExecutableNetwork::bindTensors() {
    inputTensors[0].data = inputBuffer.data();
    outputTensors[0].data = inputBuffer.data();
    inputTensors.back().data = stateBuffer.data();
    outputTensors.back().data = stateBuffer.data();
}

Tensor GruModifyVadExecutableNetwork::makeInputTensor() {
    Tensor tensor;
    tensor.data = inputBuffer.data();
    tensor.name = "Input";
    tensor.shape = {1, static_cast<std::int64_t>(inputBuffer.size())};
    tensor.elementType = InferElementType::FP32;
    tensor.layout = kInputLayout;
    return tensor;
}

Tensor GruModifyVadExecutableNetwork::makeOutputTensor() {
    Tensor tensor;
    tensor.data = inputBuffer.data();
    tensor.name = "Output";
    tensor.shape = {1};
    tensor.elementType = InferElementType::FP32;
    tensor.layout = kOutputLayout;
    return tensor;
}

}  // namespace NIVRA::INFER::GRU
