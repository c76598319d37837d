#pragma once
// Transposed 1-D convolution over an input {Cin, L}: every input step scatters the
// kernel's taps into the output at stride spacing, and `padding` columns are cut from
// each end, giving {Cout, (L - 1) * stride + K - 2 * padding}. The kernel {Cin, Cout,
// K} is rearranged once at construction to {K, Cout, Cin}; later changes to the
// caller's kernel are not seen.
#include <cstddef>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class ConvTranspose1D : public Layer {
public:
    // Kernel 3-D, bias 1-D with one entry per output channel, padding below the number
    // of taps, stride non-zero; else VmsException. The pad value is not used.
    ConvTranspose1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t padding,
                    float padValue);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* kernel;
    BLAS::Tensor rearrangedKernel;
    const BLAS::Tensor* bias;
    std::size_t stride;
    std::size_t padding;
};

}  // namespace NIVRA::nn
