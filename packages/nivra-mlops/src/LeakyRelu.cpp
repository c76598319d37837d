/*
 * Feeds the stored slope to the in-place leakyRelu kernel; a const input is copied first, while an
 * rvalue is overwritten and moved out.
 */
#include "nivra-mlops/LeakyRelu.h"

#include <utility>

#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::nn {

LeakyRelu::LeakyRelu(float negativeSlope) : negativeSlope(negativeSlope) {}

BLAS::Tensor LeakyRelu::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    leakyRelu(tensor, negativeSlope);
    return tensor;
}

BLAS::Tensor LeakyRelu::forward(BLAS::Tensor&& input) {
    leakyRelu(input, negativeSlope);
    return std::move(input);
}

}  // namespace NIVRA::nn
