#include "nivra-mlops/LayerNorm.h"

#include <utility>

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_layer_norm_layer";
}  // namespace

namespace NIVRA::nn {

LayerNorm::LayerNorm(const BLAS::Tensor* weight, const BLAS::Tensor* bias) : weight(weight), bias(bias) {
    if (weight == nullptr || bias == nullptr || weight->getShape() != bias->getShape())
        throw COMMON::VmsException("LayerNorm: Invalid weight or bias shape.", kSource, __LINE__, "LayerNorm");
}

BLAS::Tensor LayerNorm::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    layerNorm(tensor, *weight, *bias);
    return tensor;
}

BLAS::Tensor LayerNorm::forward(BLAS::Tensor&& input) {
    layerNorm(input, *weight, *bias);
    return std::move(input);
}

}  // namespace NIVRA::nn
