#pragma once
// The network instance over a recurrent runtime: its own input, output and state
// buffers, and the records through which callers reach them. Inputs are "Input"
// then "State", outputs "Output" then "State"; both "State" records point at the one
// state buffer.
//
// Calling order: reshape "Input" to {1, feature count} (it starts dynamic, {1, -1},
// with no buffer), write the features through its data, infer, read "Output". Every
// infer makes "Input" dynamic again, because the run leaves working values in the
// input buffer, so callers reshape it before each step. The state carries over from
// step to step until reset.
//
// Threading: one caller thread at a time; no locks. Networks over one runtime may
// run at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "native/networks/GruExecutableNetworkRuntime.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::INFER::GRU {

class GruExecutableNetworkBase : public IExecutableNetwork {
public:
    explicit GruExecutableNetworkBase(std::size_t stateSize);
    ~GruExecutableNetworkBase() override;

    std::vector<Tensor>& getInputTensors() override;
    std::vector<Tensor>& getOutputTensors() override;
    // Only this network's own "Input" or "Output" record (the very object), to a
    // two-dimensional shape whose product is not negative; either name resizes the
    // input buffer to the product and binds "Input" to it. Refusals throw
    // VmsInvalidParameterException before anything changes.
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    // Zeros in the input, output and state buffers, sizes kept.
    void reset() override;

protected:
    // Re-points the records at the buffers, whose storage a run may have replaced.
    virtual void bindTensors();
    virtual Tensor makeInputTensor();
    virtual Tensor makeOutputTensor();
    virtual Tensor makeStateTensor();

    // The standard step: run, make "Input" dynamic again and re-bind. When the run
    // throws, the same is done before the exception goes on, so that no record is
    // left pointing at storage the run released, and the caller reshapes (and so
    // resizes) the input before writing to it again.
    void inferWith(const GruExecutableNetworkRuntime& runtime);

    std::vector<float> inputBuffer;
    std::vector<float> outputBuffer;
    std::vector<float> stateBuffer;
    std::vector<Tensor> inputTensors;
    std::vector<Tensor> outputTensors;
};

}  // namespace NIVRA::INFER::GRU
