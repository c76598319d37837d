/*
 * Runs a 2-D convolution whose kernel is permuted once in the constructor and reused by each
 * forward call. The permuted kernel is a separate tensor, so later changes to the caller's kernel
 * do not reach forward, whereas the bias is read through its pointer at every call.
 */
#include "nivra-mlops/Conv2D.h"

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_conv2d_layer";
}  // namespace

namespace NIVRA::nn {

Conv2D::Conv2D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, const std::array<std::size_t, 2>& strides,
               const std::array<std::size_t, 2>& paddings, float padValue)
    : kernel(kernel), bias(bias), strides(strides), paddings(paddings), padValue(padValue) {
    if (kernel == nullptr || bias == nullptr || kernel->getShape().size() != 4 || bias->getShape().size() != 1 ||
        bias->size() != kernel->getShape()[0] || strides[0] == 0 || strides[1] == 0) {
        throw COMMON::VmsException("Conv2D: invalid parameters or inconsistency between kernel and bias shapes.",
                                   kSource, __LINE__, "Conv2D");
    }
    // Turns {Cout, Cin, kH, kW} into {Cout, kW, kH, Cin}; {8, 3, 5, 7} becomes {8, 7, 5, 3}.
    rearrangedKernel = rearrange(*kernel, {0, 3, 2, 1});
}

BLAS::Tensor Conv2D::forward(const BLAS::Tensor& input) {
    return conv2dWithRearrangedKernel(input, rearrangedKernel, *bias, strides, paddings, padValue);
}

}  // namespace NIVRA::nn
