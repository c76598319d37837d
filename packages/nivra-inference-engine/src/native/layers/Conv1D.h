#pragma once
// Causal 1-D convolution over a stream {channels, time}: every call convolves the
// newest columns together with the `contextLength` columns kept from before, so a
// stream cut into calls gives the columns the whole stream would. The first call's
// history is the periodic continuation of its input into the past.
//
// With stride 1 a call yields as many columns as the first call's input had; a later
// input may be shorter than the first (the output then keeps the first call's length)
// but not longer. A layer without context (one tap, or a reach below the stride)
// keeps no history at all.
//
// Threading: forward changes the history; one caller at a time.
#include <cstddef>
#include <cstdint>

#include "nivra-mlops/Conv1D.h"

namespace NIVRA::INFER {

class Conv1D : public nn::Conv1D {
public:
    // Padding and pad value are accepted and not applied.
    Conv1D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t stride, std::size_t padding,
           float padValue, std::size_t dilation);

    using nn::Conv1D::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    BLAS::Tensor cache;
    std::int32_t contextLength;
};

}  // namespace NIVRA::INFER
