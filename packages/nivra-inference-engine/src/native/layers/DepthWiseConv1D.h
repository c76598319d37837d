#pragma once
// Causal depth-wise 1-D convolution fed one column per call: the history always holds
// the last K columns (K the taps), the newest last, and starts as K copies of the
// first column.
//
// Threading: forward changes the history; one caller at a time.
#include <array>
#include <cstddef>

#include "nivra-mlops/DepthWiseConv1D.h"

namespace NIVRA::INFER {

class DepthWiseConv1D : public nn::DepthWiseConv1D {
public:
    // Only stride 1 ("DepthWiseConv1D: stride != 1 is not supported.").
    DepthWiseConv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride,
                    const std::size_t* paddings, float padValue);

    using nn::DepthWiseConv1D::forward;
    // Input {C, 1}; anything else: "DepthWiseConv1D: invalid input shape.".
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    BLAS::Tensor cache;
    std::size_t kernelSize;
};

}  // namespace NIVRA::INFER
