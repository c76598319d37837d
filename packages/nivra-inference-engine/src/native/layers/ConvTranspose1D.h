#pragma once
// Causal transposed 1-D convolution over a stream {channels, time}: the history holds
// the (K - 1) / stride columns whose taps still reach the newest output, and the base
// cuts stride times that many columns from each end of its full output. A call of T
// columns yields T * stride - (stride - 1 - ((K - 1) mod stride)) columns: exactly
// T * stride when K is a multiple of the stride.
//
// Threading: forward changes the history; one caller at a time.
#include <cstddef>
#include <cstdint>

#include "nivra-mlops/ConvTranspose1D.h"

namespace NIVRA::INFER {

class ConvTranspose1D : public nn::ConvTranspose1D {
public:
    // Dilation other than 1 is refused ("ConvTranspose1D: dilation is not
    // supported"); the padding argument is not used.
    ConvTranspose1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t padding,
                    float padValue, std::size_t dilation);

    using nn::ConvTranspose1D::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    BLAS::Tensor cache;
    std::int32_t contextLength;
};

}  // namespace NIVRA::INFER
