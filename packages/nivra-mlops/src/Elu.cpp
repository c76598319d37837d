/*
 * Feeds the stored alpha to the in-place elu kernel, on a copy for const input and on the argument
 * for rvalues.
 */
#include "nivra-mlops/Elu.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

Elu::Elu(float alpha) : alpha(alpha) {}

BLAS::Tensor Elu::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    elu(tensor, alpha);
    return tensor;
}

BLAS::Tensor Elu::forward(BLAS::Tensor&& input) {
    elu(input, alpha);
    return std::move(input);
}

}  // namespace NIVRA::nn
