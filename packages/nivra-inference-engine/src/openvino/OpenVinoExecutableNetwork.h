#pragma once
// One network over a shared OpenVINO runtime: its own inference request and the
// records that point into the request's tensors.
//
// A static model creates its request at construction and keeps its buffers bound
// for the network's life. A dynamic model waits until reshapeTensor has given every
// dynamic input a concrete shape; the last of those calls creates the request, sizes
// its input tensors to the records and binds every record. After each run of a
// dynamic model the output records are bound again, since a run may reallocate an
// output whose shape changed.
//
// Threading: one caller thread at a time; networks over one runtime may run at once.
#include <cstdint>
#include <memory>
#include <openvino/openvino.hpp>
#include <vector>

#include "nivra-inference-engine/IExecutableNetwork.h"
#include "openvino/OpenVinoExecutableNetworkRuntime.h"

namespace NIVRA::INFER {

class OpenVinoExecutableNetwork : public IExecutableNetwork {
public:
    // An empty runtime fails the assertion "OpenVinoExecutableNetwork::
    // OpenVinoExecutableNetwork: Invalid openVino runtime pointer".
    explicit OpenVinoExecutableNetwork(std::shared_ptr<OpenVinoExecutableNetworkRuntime> runtime);
    ~OpenVinoExecutableNetwork() override;

    std::vector<Tensor>& getInputTensors() override;
    std::vector<Tensor>& getOutputTensors() override;
    // Dynamic models only, and only before their request exists; failures are
    // VmsFrameProcessingException "OpenVinoExecutableNetwork::reshapeTensor : ...".
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    void infer() override;
    // Always VmsRuntimeErrorException.
    void reset() override;

    const OpenVinoExecutableNetworkRuntime& getRuntime() const { return *runtime; }

private:
    void bindOutputs();

    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    ov::InferRequest request;
    std::shared_ptr<OpenVinoExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER
