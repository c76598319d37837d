#include "nivra-inference-engine/Tensor.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

const Tensor* findTensorByName(const std::string& name, const std::vector<Tensor>& tensors) {
    for (const Tensor& tensor : tensors) {
        if (tensor.name == name) {
            return &tensor;
        }
    }
    throw COMMON::VmsRuntimeErrorException("Tensor not found.");
}

std::int64_t getTensorElementCount(const TensorDescriptor& descriptor) {
    // Unsigned, so that an overflowing product wraps instead of being undefined.
    std::uint64_t count = 1;
    for (const std::int64_t extent : descriptor.shape) {
        count *= static_cast<std::uint64_t>(extent);
    }
    return static_cast<std::int64_t>(count);
}

bool isDynamicTensor(const TensorDescriptor& tensor) {
    for (const std::int64_t extent : tensor.shape) {
        if (extent < 1) {
            return true;
        }
    }
    return false;
}

}  // namespace NIVRA::INFER
