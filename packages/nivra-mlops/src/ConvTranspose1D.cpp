#include "nivra-mlops/ConvTranspose1D.h"

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_conv_transpose1d_layer";
}  // namespace

namespace NIVRA::nn {

ConvTranspose1D::ConvTranspose1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                                 std::size_t padding, float /*padValue*/)
    : kernel(kernel), bias(bias), stride(stride), padding(padding) {
    if (kernel == nullptr || bias == nullptr || kernel->getShape().size() != 3 || bias->getShape().size() != 1 ||
        bias->size() != kernel->getShape()[1] || padding >= kernel->getShape()[2] || stride == 0) {
        throw COMMON::VmsException("ConvTranspose1D: inconsistency in parameters.", kSource, __LINE__,
                                   "ConvTranspose1D");
    }
    rearrangedKernel = rearrange(*kernel, {2, 1, 0});
}

BLAS::Tensor ConvTranspose1D::forward(const BLAS::Tensor& input) {
    return convTranspose1dWithRearrangedKernel(input, rearrangedKernel, *bias, stride, padding);
}

}  // namespace NIVRA::nn
