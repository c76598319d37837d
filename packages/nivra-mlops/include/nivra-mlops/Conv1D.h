#pragma once
// Valid 1-D convolution over an input {Cin, L}, with stride and dilation (not both
// other than 1). The kernel {Cout, Cin, K} is rearranged once at construction into
// the layout the stride's kernel path reads contiguously; later changes to the
// caller's kernel are not seen.
#include <cstddef>
#include <vector>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Conv1D : public Layer {
public:
    // Kernel 3-D, bias 1-D with one entry per output channel, stride non-zero; else
    // VmsException. Padding and pad value are accepted and not applied: callers pad
    // beforehand.
    Conv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t padding,
           float padValue, std::size_t dilation);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* kernel;
    BLAS::Tensor rearrangedKernel;
    // The inverse permutation of the rearrangement: entry d names the position that
    // kernel dimension d took.
    std::vector<std::size_t> kernelOrder;
    const BLAS::Tensor* bias;
    std::size_t stride;
    std::size_t dilation;
};

}  // namespace NIVRA::nn
