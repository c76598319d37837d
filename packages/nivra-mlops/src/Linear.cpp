#include "nivra-mlops/Linear.h"

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_linear_layer";
}  // namespace

namespace NIVRA::nn {

namespace {

[[noreturn]] void refuse(const char* message, int line) {
    throw COMMON::VmsException(message, kSource, line, "Linear");
}

}  // namespace

Linear::Linear(const BLAS::Tensor* weights, const BLAS::Tensor* bias) : weights(weights), bias(bias) {
    if (weights == nullptr || weights->getShape().size() != 2)
        refuse("Linear: weights tensor must be 2D.", __LINE__);
    if (bias == nullptr || (!bias->isEmpty() && bias->getShape().size() != 1))
        refuse("Linear: Bias tensor must be 1D.", __LINE__);
    if (!bias->isEmpty() && bias->size() != weights->getShape()[0])
        refuse("Linear: Weights and bias tensor shapes do not match.", __LINE__);
}

BLAS::Tensor Linear::forward(const BLAS::Tensor& input) {
    return linear(input, *weights, *bias);
}

}  // namespace NIVRA::nn
