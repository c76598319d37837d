/*
 * Hands the in-place sigmoid kernel either a fresh copy or the rvalue argument, whose buffer then
 * moves into the result.
 */
#include "nivra-mlops/Sigmoid.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

BLAS::Tensor Sigmoid::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    sigmoid(tensor);
    return tensor;
}

BLAS::Tensor Sigmoid::forward(BLAS::Tensor&& input) {
    sigmoid(input);
    return std::move(input);
}

}  // namespace NIVRA::nn
