#pragma once
// The network instance over a GruModifyVadExecutableNetworkRuntime: a static input of
// 244 values ("Input", {1, 244}) and a one-value output ("Output", {1}, layout 7)
// that shares the input buffer, since the run leaves the voice-activity score in its
// first element. After a step the score is element 0 and the other 243 values are 0
// until the caller writes new features.
//
// The input cannot be reshaped and the state cannot be cleared: it starts at zeros
// and carries over for the life of the network.
//
// Threading: one caller thread at a time; see GruExecutableNetworkBase.
#include <cstdint>
#include <memory>
#include <vector>

#include "native/executable-networks/GruExecutableNetworkBase.h"
#include "native/networks/GruModifyVadExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

class GruModifyVadExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime fails the assertion "GruModifyVadExecutableNetwork::
    // GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr.".
    explicit GruModifyVadExecutableNetwork(std::shared_ptr<GruModifyVadExecutableNetworkRuntime> runtime);
    ~GruModifyVadExecutableNetwork() override;

    // Always VmsInvalidParameterException.
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    // One step; when the run throws, the input is restored to its 244 values and the
    // records re-bound before the exception goes on.
    void infer() override;
    // Always VmsRuntimeErrorException.
    void reset() override;

protected:
    // Both first records at the input buffer, both "State" records at the state;
    // shapes untouched.
    void bindTensors() override;
    Tensor makeInputTensor() override;
    Tensor makeOutputTensor() override;

private:
    std::shared_ptr<GruModifyVadExecutableNetworkRuntime> runtime;
};

}  // namespace NIVRA::INFER::GRU
