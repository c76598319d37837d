/*
 * Runs the in-place relu kernel on a copy of a const input, or on an rvalue argument that is then
 * moved out.
 */
#include "nivra-mlops/Relu.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

BLAS::Tensor Relu::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    relu(tensor);
    return tensor;
}

BLAS::Tensor Relu::forward(BLAS::Tensor&& input) {
    relu(input);
    return std::move(input);
}

}  // namespace NIVRA::nn
