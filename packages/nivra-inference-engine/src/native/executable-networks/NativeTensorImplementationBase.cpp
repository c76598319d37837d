#include "native/executable-networks/NativeTensorImplementationBase.h"

#include <limits>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

NativeTensorImplementationBase::NativeTensorImplementationBase(std::size_t outputCount)
    : m_outputs(outputCount), m_inputTensors(1) {
    bindRecord(m_inputTensors[0], m_input);
}

std::vector<Tensor>& NativeTensorImplementationBase::getInputTensors() {
    return m_inputTensors;
}

std::vector<Tensor>& NativeTensorImplementationBase::getOutputTensors() {
    m_outputTensors.clear();
    m_outputTensors.resize(m_outputs.size());
    for (std::size_t i = 0; i < m_outputs.size(); ++i) {
        bindRecord(m_outputTensors[i], m_outputs[i]);
    }
    return m_outputTensors;
}

void NativeTensorImplementationBase::reshapeTensor(const Tensor& tensor, const std::vector<std::int64_t>& shape) {
    if (&tensor != &m_inputTensors[0]) {
        throw COMMON::VmsInvalidParameterException("I don't own input tensor. Cannot reshape it!");
    }
    Tensor& record = m_inputTensors[0];
    if (!isDynamicTensor(record)) {
        if (shape == record.shape) {
            return;
        }
        throw COMMON::VmsInvalidRangeException("The tensor is static and its shape is not equal to the new shape.");
    }
    BLAS::Tensor::ShapeType extents;
    extents.reserve(shape.size());
    std::uint64_t count = 1;
    for (const std::int64_t extent : shape) {
        const auto size = static_cast<std::uint64_t>(extent);
        if (extent < 0 || (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size)) {
            throw COMMON::VmsInvalidParameterException(
                "NativeTensorImplementationBase::reshapeTensor: the tensor cannot hold the new shape.");
        }
        count *= size;
        extents.push_back(static_cast<std::size_t>(size));
    }
    // The tensor validates the shape and leaves itself unchanged when it refuses it.
    m_input.resize(extents);
    bindRecord(record, m_input);
}

void NativeTensorImplementationBase::reset() {
    throw COMMON::VmsRuntimeErrorException("NativeTensorImplementationBase::reset: Not implemented");
}

void NativeTensorImplementationBase::bindRecord(Tensor& record, BLAS::Tensor& tensor) {
    record.data = tensor.isEmpty() ? nullptr : tensor.begin();
    const BLAS::Tensor::ShapeType& extents = tensor.getShape();
    record.shape.assign(extents.begin(), extents.end());
}

}  // namespace NIVRA::INFER
