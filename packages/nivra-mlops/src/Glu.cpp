/*
 * Runs the in-place glu kernel on a private copy or, for an rvalue, directly on the caller's
 * tensor.
 */
#include "nivra-mlops/Glu.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

BLAS::Tensor Glu::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    glu(tensor);
    return tensor;
}

BLAS::Tensor Glu::forward(BLAS::Tensor&& input) {
    glu(input);
    return std::move(input);
}

}  // namespace NIVRA::nn
