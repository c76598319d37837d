#include "nivra-mlops/DepthWiseConv1D.h"

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_depthwise_conv1d_layer";
}  // namespace

namespace NIVRA::nn {

DepthWiseConv1D::DepthWiseConv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                                 const std::array<std::size_t, 2>& paddings, float padValue)
    : kernel(kernel), bias(bias), stride(stride), paddings(paddings), padValue(padValue) {
    if (kernel == nullptr || bias == nullptr || kernel->getShape().size() != 3 || kernel->getShape()[1] != 1 ||
        bias->getShape().size() != 1 || bias->size() != kernel->getShape()[0] || stride == 0) {
        throw COMMON::VmsException(
            "DepthWiseConv1D: invalid parameters or inconsistency between kernel and bias shapes.", kSource, __LINE__,
            "DepthWiseConv1D");
    }
}

BLAS::Tensor DepthWiseConv1D::forward(const BLAS::Tensor& input) {
    // Without padding the input is convolved as it is, not copied.
    if (paddings[0] == 0 && paddings[1] == 0)
        return depthWiseConv1d(input, *kernel, *bias, stride, 0, 0.0f);
    const BLAS::Tensor padded = pad(input, {paddings[0], paddings[1]}, padValue);
    return depthWiseConv1d(padded, *kernel, *bias, stride, 0, 0.0f);
}

}  // namespace NIVRA::nn
