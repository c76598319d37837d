/*
 * Passes the stored position to the tensor's own squeeze, on a copy or, for an rvalue, on the
 * argument itself.
 */
#include "nivra-mlops/Squeeze.h"

#include <utility>

namespace NIVRA::nn {

Squeeze::Squeeze(std::size_t dim) : dim(dim) {}

BLAS::Tensor Squeeze::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    tensor.squeeze(dim);
    return tensor;
}

BLAS::Tensor Squeeze::forward(BLAS::Tensor&& input) {
    input.squeeze(dim);
    return std::move(input);
}

}  // namespace NIVRA::nn
