#pragma once
// Free functions that move whole slices of a Tensor: the sliding-window update of
// the streaming layers' context buffers (shiftAppend), splitting (chunk), tiling
// (repeat, repeatInShape) and the multi-index stepper (incrementIndex).
//
// Argument checks throw NIVRA::COMMON::VmsInvalidParameterException before anything
// is written; the internal checks of shiftAppendMultidim and chunk2DSecondDim go
// through NIVRA::COMMON::handleAssert (dump file, then VmsAssertException).
//
// Threading: stateless; shiftAppend needs exclusive access to its target.
#include <cstddef>
#include <vector>

#include "nivra-blas/Tensor.h"

namespace NIVRA::BLAS {

// Along dim, the target becomes the last S slices of (target followed by appended),
// S being the target's extent there; its shape does not change. All other extents
// must match, and the appended extent along dim may not exceed S. In place, without
// allocating.
void shiftAppend(Tensor& target, const Tensor& appended, std::size_t dim);
// The element-wise form of shiftAppend for dimensions 2 and above.
void shiftAppendMultidim(Tensor& target, const Tensor& appended, std::size_t dim);

// n tensors of the input's shape with the extent along dim divided by n, in order
// along dim; no tensors at all for an empty input.
std::vector<Tensor> chunk(const Tensor& input, std::size_t chunks, std::size_t dim);
// Splits the columns of a 2-D input into the given chunks, which must already have
// the input's row count and an equal share of its columns.
void chunk2DSecondDim(const Tensor& input, std::vector<Tensor>& chunks);

// One odometer step over the shape, the last dimension fastest; after the last
// position every entry is 0 again.
void incrementIndex(Tensor::IndexType& index, const Tensor::ShapeType& shape);
// The same over the dimensions in the sequence order lists: its last entry names the
// fastest-changing dimension, its first the slowest.
void incrementIndex(Tensor::IndexType& index, const Tensor::ShapeType& shape, const std::vector<std::size_t>& order);

// The input tiled whole, repetitions[k] times along dimension k. An empty input gives
// a default tensor.
Tensor repeat(const Tensor& input, const std::vector<std::size_t>& repetitions);
// The input tiled into the given shape, aligned to the end: along every dimension the
// result ends with the input's last element, and a partial copy (the input's last
// part) comes first. An empty input gives a default tensor.
Tensor repeatInShape(const Tensor& input, const Tensor::ShapeType& shape);

}  // namespace NIVRA::BLAS
