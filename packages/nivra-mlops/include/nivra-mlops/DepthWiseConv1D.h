#pragma once
// Depth-wise 1-D convolution over an input {C, L}: each channel with its own taps of
// the kernel {C, 1, K}. The time axis is padded first by the paddings {start, end}
// with the pad value when either is non-zero.
#include <array>
#include <cstddef>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class DepthWiseConv1D : public Layer {
public:
    // Kernel 3-D with extent 1 in the middle, bias 1-D with one entry per channel,
    // stride non-zero; else VmsException.
    DepthWiseConv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                    const std::array<std::size_t, 2>& paddings, float padValue);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* kernel;
    const BLAS::Tensor* bias;
    std::size_t stride;
    std::array<std::size_t, 2> paddings;
    float padValue;
};

}  // namespace NIVRA::nn
