#pragma once
// One network instance: its own input and output buffers over a shared runtime.
//
// Calling order: getInputTensors and getOutputTensors once; reshapeTensor for each
// dynamic input; then per frame write each input through its record's data, call
// infer, and read each output through its record's data, fetched again after every
// infer (a back end may bind new output buffers on each run).
//
// The input vector keeps its size and its records keep their places for the whole
// life of the network, so callers may keep pointers to single records.
//
// Threading: an instance belongs to one caller thread at a time; instances over one
// runtime may run on different threads at once unless the runtime says otherwise.
#include <cstdint>
#include <vector>

#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::INFER {

class IExecutableNetwork {
public:
    virtual ~IExecutableNetwork() = default;

    virtual std::vector<Tensor>& getInputTensors() = 0;
    virtual std::vector<Tensor>& getOutputTensors() = 0;
    // Gives a dynamic record of this network a concrete shape and a buffer; which
    // records accept it, and when, is the implementation's.
    virtual void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) = 0;
    // Runs on what the caller wrote into the input buffers.
    virtual void infer() = 0;
    // Clears the recurrent state; networks without one throw
    // VmsRuntimeErrorException "<class>::reset: Not implemented".
    virtual void reset() = 0;
};

}  // namespace NIVRA::INFER
