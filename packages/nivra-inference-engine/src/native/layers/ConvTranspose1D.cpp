#include "native/layers/ConvTranspose1D.h"

#include "native/layers/StreamingHistory.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {
constexpr const char* kSource = "nivra_native_layer_conv_transpose_1d";
}

ConvTranspose1D::ConvTranspose1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                                 std::size_t /*padding*/, float padValue, std::size_t dilation)
    : nn::ConvTranspose1D(kernel, bias, stride, 0, padValue) {
    if (dilation != 1) {
        throw COMMON::VmsException("ConvTranspose1D: dilation is not supported", kSource, __LINE__, "ConvTranspose1D");
    }
    const std::size_t taps = kernel->getShape()[2];
    contextLength = static_cast<std::int32_t>((taps - 1) / stride);
    const std::size_t cut = taps - 1 - ((taps - 1) % stride);
    if (cut > taps - 1) {
        throw COMMON::VmsException("ConvTranspose1D: invalid padding value.", kSource, __LINE__, "ConvTranspose1D");
    }
    padding = cut;
}

BLAS::Tensor ConvTranspose1D::forward(const BLAS::Tensor& input) {
    updateHistory(cache, input, static_cast<std::size_t>(contextLength), "ConvTranspose1D");
    return nn::ConvTranspose1D::forward(cache);
}

}  // namespace NIVRA::INFER
