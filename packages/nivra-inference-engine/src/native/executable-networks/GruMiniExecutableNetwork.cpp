/*
 * Runs a network whose state and features share one input tensor, state first. Callers write
 * features through "Input", infer and read "Output"; the state has no record of its own and
 * carries over between steps. Shapes are fixed at construction, so no reshape comes before a step.
 */
#include "native/executable-networks/GruMiniExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_gru_mini_executable_network";
}  // namespace

namespace NIVRA::INFER::GRU {

namespace {

constexpr std::int32_t kLayout = 5;

}  // namespace

GruMiniExecutableNetwork::GruMiniExecutableNetwork(
    std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime> runtimeNetworkPtr)
    : runtime(std::move(runtimeNetworkPtr)), inputTensors(1), outputTensors(1) {
    if (!runtime) {
        COMMON::handleAssert("GruMiniExecutableNetwork::GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr",
                             kSource, __LINE__, "GruMiniExecutableNetwork");
    }
    // Counts state and features together, so it must not be smaller than the state size.
    const std::size_t inputSize = runtime->getInputSize();
    const std::size_t stateSize = runtime->getStateSize();
    inputTensor = BLAS::Tensor({inputSize}, 0.0f);
    outputTensor = BLAS::Tensor({runtime->getOutputSize()}, 0.0f);

    Tensor& input = inputTensors[0];
    // Skips the state part. With an input size of 100 and a state size of 60, the data starts at
    // element 60 and the shape is {1, 40}.
    input.data = inputTensor.begin() + stateSize;
    input.name = "Input";
    input.shape = {1, static_cast<std::int64_t>(inputSize - stateSize)};
    input.elementType = InferElementType::FP32;
    input.layout = kLayout;

    Tensor& output = outputTensors[0];
    // Points at zeros until the first infer.
    output.data = outputTensor.begin();
    output.name = "Output";
    output.shape = {1, static_cast<std::int64_t>(outputTensor.size())};
    output.elementType = InferElementType::FP32;
    output.layout = kLayout;
}

GruMiniExecutableNetwork::~GruMiniExecutableNetwork() = default;

std::vector<Tensor>& GruMiniExecutableNetwork::getInputTensors() {
    return inputTensors;
}

std::vector<Tensor>& GruMiniExecutableNetwork::getOutputTensors() {
    return outputTensors;
}

void GruMiniExecutableNetwork::reshapeTensor(const Tensor& /*tensor*/, const std::vector<std::int64_t>& /*shape*/) {
    throw COMMON::VmsFrameProcessingException(
        "GruMiniExecutableNetwork::reshapeTensor: PNC model inputs and outputs cannot be reshaped.");
}

void GruMiniExecutableNetwork::infer() {
    // The state part of the input tensor is advanced in place; its storage never
    // moves, so the "Input" record stays valid.
    outputTensor = runtime->run(inputTensor);
    // The assignment may have changed the output's storage, so callers should take the data
    // pointer from the record again after each infer. The shape stays as the constructor set it.
    outputTensors[0].data = outputTensor.begin();
}

// Throws without touching the state, so starting again from a zero state takes a new network.
void GruMiniExecutableNetwork::reset() {
    throw COMMON::VmsRuntimeErrorException("GruMiniExecutableNetwork::reset: Not implemented");
}

}  // namespace NIVRA::INFER::GRU
