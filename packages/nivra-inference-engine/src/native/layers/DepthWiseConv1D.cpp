#include "native/layers/DepthWiseConv1D.h"

#include "nivra-blas/TensorUtils.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {
constexpr const char* kSource = "nivra_native_layer_depthwise_conv_1d";
}

DepthWiseConv1D::DepthWiseConv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                                 const std::size_t* paddings, float padValue)
    : nn::DepthWiseConv1D(kernel, bias, stride, {paddings[0], paddings[1]}, padValue) {
    if (stride != 1) {
        throw COMMON::VmsException("DepthWiseConv1D: stride != 1 is not supported.", kSource, __LINE__,
                                   "DepthWiseConv1D");
    }
    kernelSize = kernel->getShape()[2];
}

BLAS::Tensor DepthWiseConv1D::forward(const BLAS::Tensor& input) {
    // Inputs of another rank are refused too: their extent 1 is no time axis.
    if (input.getShape().size() != 2 || input.getShape()[1] != 1) {
        throw COMMON::VmsException("DepthWiseConv1D: invalid input shape.", kSource, __LINE__, "forward");
    }
    if (cache.isEmpty()) {
        cache = BLAS::repeat(input, {1, kernelSize});
    } else {
        BLAS::shiftAppend(cache, input, 1);
    }
    return nn::DepthWiseConv1D::forward(cache);
}

}  // namespace NIVRA::INFER
