/*
 * Passes the stored position to the tensor's own unsqueeze, working on a copy or, for an rvalue,
 * on the argument that it returns.
 */
#include "nivra-mlops/Unsqueeze.h"

#include <utility>

namespace NIVRA::nn {

Unsqueeze::Unsqueeze(std::size_t dim) : dim(dim) {}

BLAS::Tensor Unsqueeze::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    tensor.unsqueeze(dim);
    return tensor;
}

BLAS::Tensor Unsqueeze::forward(BLAS::Tensor&& input) {
    input.unsqueeze(dim);
    return std::move(input);
}

}  // namespace NIVRA::nn
