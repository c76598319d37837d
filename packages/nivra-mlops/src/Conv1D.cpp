#include "nivra-mlops/Conv1D.h"

#include <utility>

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_conv1d_layer";
}  // namespace

namespace NIVRA::nn {

Conv1D::Conv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t /*padding*/,
               float /*padValue*/, std::size_t dilation)
    : kernel(kernel), bias(bias), stride(stride), dilation(dilation) {
    if (kernel == nullptr || bias == nullptr || kernel->getShape().size() != 3 || bias->getShape().size() != 1 ||
        bias->size() != kernel->getShape()[0] || stride == 0) {
        throw COMMON::VmsException("Conv1D: invalid parameters or inconsistency between kernel and bias shapes.",
                                   kSource, __LINE__, "Conv1D");
    }
    auto [rearranged, order] = rearrangeConv1dKernel(*kernel, stride);
    rearrangedKernel = std::move(rearranged);
    kernelOrder = std::move(order);
}

BLAS::Tensor Conv1D::forward(const BLAS::Tensor& input) {
    return conv1dWithRearrangedKernel(input, rearrangedKernel, kernelOrder, *bias, stride, 0, 0.0f, dilation);
}

}  // namespace NIVRA::nn
