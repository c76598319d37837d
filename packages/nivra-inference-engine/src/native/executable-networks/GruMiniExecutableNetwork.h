#pragma once
// The network instance over a GruMiniExecutableNetworkRuntime. Its input tensor holds
// the recurrent state (H values) followed by the step's features (I values); the
// "Input" record opens only the feature window, H values past the tensor's start,
// and states {1, I}, so that a writer sizing its copy from the shape stays inside
// the tensor. "Output" is {1, O}, re-pointed after every step. There is no "State"
// record.
//
// Inputs and outputs cannot be reshaped and the state cannot be cleared: it starts
// at zeros and carries over for the life of the network. The features written stay
// in the tensor after a step until the next write replaces them.
//
// Threading: one caller thread at a time; no locks. Networks over one runtime may
// run at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "native/networks/GruMiniExecutableNetworkRuntime.h"
#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::INFER::GRU {

class GruMiniExecutableNetwork : public IExecutableNetwork {
public:
    // An empty runtime fails the assertion "GruMiniExecutableNetwork::
    // GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr".
    explicit GruMiniExecutableNetwork(std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime> runtime);
    ~GruMiniExecutableNetwork() override;

    std::vector<Tensor>& getInputTensors() override;
    std::vector<Tensor>& getOutputTensors() override;
    // Always VmsFrameProcessingException.
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    void infer() override;
    // Always VmsRuntimeErrorException.
    void reset() override;

private:
    std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime> runtime;
    BLAS::Tensor inputTensor;
    BLAS::Tensor outputTensor;
    std::vector<Tensor> inputTensors;
    std::vector<Tensor> outputTensors;
};

}  // namespace NIVRA::INFER::GRU
