#include "native/layers/Conv2D.h"

#include "native/layers/StreamingHistory.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::INFER {

Conv2D::Conv2D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, const std::size_t* strides,
               const std::size_t* paddings, float padValue)
    : nn::Conv2D(kernel, bias, {strides[0], strides[1]}, {0, 0}, 0.0f),
      paddings{paddings[0], paddings[1]},
      padValue(padValue) {
    const std::int32_t context =
        static_cast<std::int32_t>(kernel->getShape()[2]) - static_cast<std::int32_t>(strides[0]);
    contextLength = context < 0 ? 0 : context;
}

BLAS::Tensor Conv2D::forward(const BLAS::Tensor& input) {
    const BLAS::Tensor padded = nn::pad(input, {paddings[0], paddings[1]}, padValue);
    updateHistory(cache, padded, static_cast<std::size_t>(contextLength), "Conv2D");
    return nn::Conv2D::forward(cache);
}

}  // namespace NIVRA::INFER
