#pragma once
// The native kernels of the network layers: convolutions with the shape operations
// they need (pad, rearrange), the linear projection, the embedding lookup, the
// normalisations, the gated linear unit, softmax and the element-wise activations.
//
// Tensors carry no batch dimension. Every convolution is a valid (unpadded) one over
// a kernel that the layers rearranged once at construction; callers that want
// padding call pad first. Input checks throw NIVRA::COMMON::VmsInvalidParameterException
// before anything is written; the path refusals of the 1-D convolution go through
// NIVRA::COMMON::handleAssert. Operations that return a tensor write only to it; an
// in-place operation that fails its check leaves its tensor unchanged.
//
// Threading: stateless; each call makes its own BLAS facade. An in-place operation
// needs exclusive access to its tensor.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "nivra-blas/Tensor.h"

namespace NIVRA::nn {

// input {Cin, L}; kernel {K, Cout, Cin} for stride 1, {Cout, K, Cin} otherwise (see
// rearrangeConv1dKernel), with kernelOrder naming the layout; bias {Cout}. Output
// {Cout, (L - dilation * (K - 1) - 1) / stride + 1}. Stride and dilation may not both
// differ from 1. The padding and pad value are accepted and not applied.
BLAS::Tensor conv1dWithRearrangedKernel(const BLAS::Tensor& input, const BLAS::Tensor& kernel,
                                        const std::vector<std::size_t>& kernelOrder, const BLAS::Tensor& bias,
                                        std::size_t stride, std::size_t padding, float padValue, std::size_t dilation);
// From the conventional {Cout, Cin, K} kernel to the layout conv1dWithRearrangedKernel
// expects for the stride, with the inverse permutation of that rearrangement.
std::pair<BLAS::Tensor, std::vector<std::size_t>> rearrangeConv1dKernel(const BLAS::Tensor& kernel, std::size_t stride);

// input {Cin, H, W}; kernel {Cout, kW, kH, Cin}; bias {Cout}; strides {height, width}.
// Output {Cout, (H - kH) / sH + 1, (W - kW) / sW + 1}. Paddings and pad value are
// accepted and not applied.
BLAS::Tensor conv2dWithRearrangedKernel(const BLAS::Tensor& input, const BLAS::Tensor& kernel, const BLAS::Tensor& bias,
                                        const std::array<std::size_t, 2>& strides,
                                        const std::array<std::size_t, 2>& paddings, float padValue);

// input {Cin, L}; kernel {K, Cout, Cin}; bias {Cout}. Output {Cout, (L - 1) * stride +
// K - 2 * padding}: the full transposed convolution without `padding` columns at
// each end.
BLAS::Tensor convTranspose1dWithRearrangedKernel(const BLAS::Tensor& input, const BLAS::Tensor& kernel,
                                                 const BLAS::Tensor& bias, std::size_t stride, std::size_t padding);

// input {C, L}; kernel {C, 1, K}; bias {C}: each channel with its own taps. Output
// {C, (L - K) / stride + 1}. The padding and pad value are accepted and not applied.
BLAS::Tensor depthWiseConv1d(const BLAS::Tensor& input, const BLAS::Tensor& kernel, const BLAS::Tensor& bias,
                             std::size_t stride, std::size_t padding, float padValue);

// Paddings in pairs from the last dimension backwards: {start of last, end of last,
// start of the one before, end of it, ...}; dimensions not listed are not padded.
BLAS::Tensor pad(const BLAS::Tensor& input, const std::vector<std::size_t>& paddings, float value);
// Output dimension i is input dimension order[i].
BLAS::Tensor rearrange(const BLAS::Tensor& input, const std::vector<std::size_t>& order);

// weights {out, in}; bias {out} or empty. A 1-D input {in} gives {out}; a 2-D input
// {1, in} gives {1, out}.
BLAS::Tensor linear(const BLAS::Tensor& input, const BLAS::Tensor& weights, const BLAS::Tensor& bias);
// Token indices held as floats, truncated to a row of weights {rows, D}; the output
// has the input's shape followed by D. An index that is negative, not a number or
// not below rows throws VmsException "Tensor::calcOffset: out of range access.".
BLAS::Tensor embedding(const BLAS::Tensor& input, const BLAS::Tensor& weights);

// Over consecutive rows of the weight's element count, whose shape must end the
// tensor's: (x - mean) / sqrt(variance + 1e-5), then times weight plus bias.
void layerNorm(BLAS::Tensor& tensor, const BLAS::Tensor& weight, const BLAS::Tensor& bias);
// tensor {N, C}, channels along the last dimension; the four parameters hold C values.
void batchNorm1D(BLAS::Tensor& tensor, const BLAS::Tensor& weight, const BLAS::Tensor& bias,
                 const BLAS::Tensor& runningMean, const BLAS::Tensor& runningVar);
// The first half along dimension 0 times the sigmoid of the second half; the tensor
// keeps the first half.
void glu(BLAS::Tensor& tensor);
// Along the dimension, with the slice's maximum subtracted first, so large values do
// not overflow.
void softmax(BLAS::Tensor& tensor, std::size_t dimension);

void relu(BLAS::Tensor& tensor);
void sigmoid(BLAS::Tensor& tensor);
void tanh(BLAS::Tensor& tensor);
void swish(BLAS::Tensor& tensor);
void elu(BLAS::Tensor& tensor, float alpha);
void leakyRelu(BLAS::Tensor& tensor, float negativeSlope);

}  // namespace NIVRA::nn
