/*
 * Lets the in-place swish kernel overwrite a copy of a const input, or the rvalue argument before
 * it is moved out.
 */
#include "nivra-mlops/Swish.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

BLAS::Tensor Swish::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    swish(tensor);
    return tensor;
}

BLAS::Tensor Swish::forward(BLAS::Tensor&& input) {
    swish(input);
    return std::move(input);
}

}  // namespace NIVRA::nn
