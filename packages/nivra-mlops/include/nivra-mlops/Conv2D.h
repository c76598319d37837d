#pragma once
// Valid 2-D convolution over an input {Cin, H, W} with strides {height, width}. The
// kernel {Cout, Cin, kH, kW} is rearranged once at construction to {Cout, kW, kH,
// Cin}, so every output position is one product over contiguous memory; later
// changes to the caller's kernel are not seen.
#include <array>
#include <cstddef>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Conv2D : public Layer {
public:
    // Kernel 4-D, bias 1-D with one entry per output channel, both strides non-zero;
    // else VmsException. Paddings and pad value are kept and not applied: callers pad
    // beforehand.
    Conv2D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, const std::array<std::size_t, 2>& strides,
           const std::array<std::size_t, 2>& paddings, float padValue);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* kernel;
    BLAS::Tensor rearrangedKernel;
    const BLAS::Tensor* bias;
    std::array<std::size_t, 2> strides;
    std::array<std::size_t, 2> paddings;
    float padValue;
};

}  // namespace NIVRA::nn
