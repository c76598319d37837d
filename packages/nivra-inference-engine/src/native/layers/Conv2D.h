#pragma once
// Causal 2-D convolution over a stream {channels, time, width}: the width is padded
// by `paddings` with `padValue`, then the newest time steps are convolved together
// with the history kept from before (kernel height minus the time stride steps). The
// history is kept even without context, so a later call shorter than the first one
// convolves older steps too; a later call longer than the first is refused.
//
// Threading: forward changes the history; one caller at a time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "nivra-mlops/Conv2D.h"

namespace NIVRA::INFER {

class Conv2D : public nn::Conv2D {
public:
    // strides {time, width}; paddings {before, after} along the width.
    Conv2D(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, const std::size_t* strides,
           const std::size_t* paddings, float padValue);

    using nn::Conv2D::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    BLAS::Tensor cache;
    std::int32_t contextLength;
    std::array<std::size_t, 2> paddings;
    float padValue;
};

}  // namespace NIVRA::INFER
