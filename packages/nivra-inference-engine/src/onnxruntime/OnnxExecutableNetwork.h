#pragma once
// One network over a shared ONNX Runtime session: its own input and output values
// and the records that point into them.
//
// Records of static inputs and outputs get a buffer at construction; a dynamic input
// gets one from reshapeTensor. Every infer replaces the output values with those the
// library allocated for the run, so output records (data, and shape for dynamic
// outputs) must be read again after each run.
//
// Threading: one caller thread at a time; networks over one runtime may run at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nivra-inference-engine/IExecutableNetwork.h"
#include "onnxruntime/OnnxExecutableNetworkRuntime.h"

namespace NIVRA::INFER {

class OnnxExecutableNetwork : public IExecutableNetwork {
public:
    // An empty runtime fails the assertion "OnnxExecutableNetwork::
    // OnnxExecutableNetwork: Invalid ONNX runtime pointer".
    explicit OnnxExecutableNetwork(std::shared_ptr<OnnxExecutableNetworkRuntime> runtime);
    ~OnnxExecutableNetwork() override;

    std::vector<Tensor>& getInputTensors() override;
    std::vector<Tensor>& getOutputTensors() override;
    // Takes this network's own record (found by address, not by name) and a shape of
    // positive extents; a record that already has the shape keeps its buffer.
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    void infer() override;
    // Always VmsRuntimeErrorException.
    void reset() override;

private:
    struct Side {
        std::vector<const char*> namePointers;
        std::vector<std::string> names;
        std::vector<Tensor> records;
        std::vector<ONNX::OnnxValue> values;
    };

    void build(Side& side, bool isInput);
    // True when the record is one of the side's; throws when the side's records and
    // values have drifted apart.
    bool reshapeOn(Side& side, const Tensor& tensor, const std::vector<std::int64_t>& shape);

    Side inputs;
    Side outputs;
    std::shared_ptr<OnnxExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER
