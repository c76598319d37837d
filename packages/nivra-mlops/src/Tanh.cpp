/*
 * Applies the in-place tanh kernel to a copy or an rvalue; the qualified name selects the tensor
 * function, not the C library's.
 */
#include "nivra-mlops/Tanh.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

BLAS::Tensor Tanh::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    NIVRA::nn::tanh(tensor);
    return tensor;
}

BLAS::Tensor Tanh::forward(BLAS::Tensor&& input) {
    NIVRA::nn::tanh(input);
    return std::move(input);
}

}  // namespace NIVRA::nn
