#include "native/layers/Conv1D.h"

#include "native/layers/StreamingHistory.h"

namespace NIVRA::INFER {

Conv1D::Conv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t padding,
               float padValue, std::size_t dilation)
    : nn::Conv1D(kernel, bias, stride, padding, padValue, dilation) {
    const auto taps = static_cast<std::int32_t>(kernel->getShape()[2]);
    const std::int32_t context =
        (taps - 1) * static_cast<std::int32_t>(dilation) - static_cast<std::int32_t>(stride) + 1;
    contextLength = context < 0 ? 0 : context;
}

BLAS::Tensor Conv1D::forward(const BLAS::Tensor& input) {
    if (contextLength == 0) {
        return nn::Conv1D::forward(input);
    }
    updateHistory(cache, input, static_cast<std::size_t>(contextLength), "Conv1D");
    return nn::Conv1D::forward(cache);
}

}  // namespace NIVRA::INFER
