#pragma once
// The buffer side of the voice-conversion networks: one float input tensor and a
// fixed number of float output tensors, described to callers by records without
// names, element types or layouts, so callers address them by position.
//
// The input starts dynamic (shape {0}, no storage); the first reshapeTensor gives it
// its shape for the life of the network. The derived infer assigns the outputs, and
// every getOutputTensors rebuilds the output records from them, so callers fetch the
// records again after each infer.
//
// Threading: one caller thread at a time; no locks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::INFER {

class NativeTensorImplementationBase : public IExecutableNetwork {
public:
    explicit NativeTensorImplementationBase(std::size_t outputCount);
    ~NativeTensorImplementationBase() override = default;

    // Returned as they are; the input record is bound by reshapeTensor only.
    std::vector<Tensor>& getInputTensors() override;
    // Rebuilt from the outputs on every call; the records keep their places.
    std::vector<Tensor>& getOutputTensors() override;
    // Only the network's own input record (the very object, not a copy) may be
    // reshaped: VmsInvalidParameterException "I don't own input tensor. Cannot reshape
    // it!" otherwise. Once the input has a shape, only that same shape is accepted:
    // VmsInvalidRangeException "The tensor is static and its shape is not equal to the
    // new shape." otherwise. Extents the tensor cannot hold (negative, or an element
    // count beyond 64 bits) are refused with VmsInvalidParameterException before
    // anything changes.
    void reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) override;
    // Throws VmsRuntimeErrorException "NativeTensorImplementationBase::reset: Not
    // implemented": the streaming history lives in the shared runtime.
    void reset() override;

protected:
    // Points the record at the tensor's storage (null while it holds no elements) and
    // copies its extents; name, element type and layout are left alone.
    static void bindRecord(Tensor& record, BLAS::Tensor& tensor);

    BLAS::Tensor m_input;
    // Assigned by the derived infer.
    std::vector<BLAS::Tensor> m_outputs;

private:
    std::vector<Tensor> m_inputTensors;
    std::vector<Tensor> m_outputTensors;
};

}  // namespace NIVRA::INFER
