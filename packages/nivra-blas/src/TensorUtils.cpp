/*
 * Shifts, splits and tiles tensors by walking their row-major data. Where the affected elements
 * are contiguous, whole blocks are moved with memmove or memcpy; otherwise a multi-dimensional
 * index advances in step with the flat position through incrementIndex. shiftAppend changes its
 * target in place and hands dimensions from 2 up to shiftAppendMultidim, while chunk and the
 * repeat functions build new tensors. Shapes are checked before data is touched, since the raw
 * pointer loops do no bounds checks of their own.
 */
#include "nivra-blas/TensorUtils.h"

#include <algorithm>
#include <cstring>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace {
// The sources named in assert reports: fixed names, so that no build path reaches a log.
constexpr const char* kTensorSource = "nivra_tensor";
constexpr const char* kTensorUtilsSource = "nivra_tensor_utils";
}  // namespace

namespace NIVRA::BLAS {

using NIVRA::COMMON::handleAssert;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

// Always throws, so the code after a failed check is not reached and may rely on the condition.
void fail(const char* message) {
    throw VmsInvalidParameterException(message);
}

void validateShiftAppendInputs(const Tensor& target, const Tensor& appended, std::size_t dim) {
    const Tensor::ShapeType& shape = target.getShape();
    const Tensor::ShapeType& appendedShape = appended.getShape();
    // The order of the checks matters: the loop and the last test index both shapes, which needs a
    // valid dim and equal numbers of dimensions.
    if (dim >= shape.size())
        fail("validateShiftAppendInputs: invalid append dimension specified.");
    if (appendedShape.size() != shape.size())
        fail("validateShiftAppendInput: the tensors don't have the same number of dimensions");
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (k != dim && appendedShape[k] != shape[k])
            fail("validateShiftAppendInputs: invalid tensor shape to append.");
    }
    // More appended slices than the target holds would be written past its end.
    if (appendedShape[dim] > shape[dim])
        fail("validateShiftAppendInputs: invalid tensor shape to append.");
}

// Drops the first `appendedCount` values of a block of `count`, moves the rest to the
// front and copies the appended values behind them.
void shiftBlock(float* block, std::size_t count, const float* appendedValues, std::size_t appendedCount) {
    // With the block {1, 2, 3, 4, 5} and appended values {8, 9}, kept is 3 and the result is {3,
    // 4, 5, 8, 9}. appendedCount must not exceed count, or this unsigned subtraction would wrap;
    // validateShiftAppendInputs ensures it.
    const std::size_t kept = count - appendedCount;
    if (appendedCount == 0)
        return;
    // The two ranges overlap when more values are kept than dropped, so this has to be memmove. It
    // must also run before the copy, which overwrites the tail.
    std::memmove(block, block + appendedCount, kept * sizeof(float));
    std::memcpy(block + kept, appendedValues, appendedCount * sizeof(float));
}

// Gives the distance in the flat data between neighbours along dim: for shape {2, 3, 4} and dim 0
// it is 12.
std::size_t productAfter(const Tensor::ShapeType& shape, std::size_t dim) {
    std::size_t product = 1;
    for (std::size_t k = dim + 1; k < shape.size(); ++k)
        product *= shape[k];
    return product;
}

}  // namespace

void shiftAppend(Tensor& target, const Tensor& appended, std::size_t dim) {
    validateShiftAppendInputs(target, appended, dim);
    // A tensor appended to itself replaces every slice with itself.
    if (&target == &appended)
        return;
    float* data = target.getData().data();
    const float* appendedData = appended.getData().data();
    // Along the first dimension the whole tensor is one contiguous block, so a single shift is
    // enough.
    if (dim == 0) {
        shiftBlock(data, target.size(), appendedData, appended.size());
        return;
    }
    if (dim == 1) {
        const std::size_t rows = target.getShape()[0];
        if (rows == 0 || appended.getShape()[0] == 0)
            fail("shiftAppend: Invalid tensor shape.");
        // Both tensors have the same first extent, so each splits into that many blocks. A target
        // of shape {2, 4, 3} with {2, 1, 3} appended has blocks of 12 and 3 values, and each block
        // is shifted on its own.
        const std::size_t rowSize = target.size() / rows;
        const std::size_t appendedRowSize = appended.size() / rows;
        for (std::size_t r = 0; r < rows; ++r)
            shiftBlock(data + r * rowSize, rowSize, appendedData + r * appendedRowSize, appendedRowSize);
        return;
    }
    shiftAppendMultidim(target, appended, dim);
}

void shiftAppendMultidim(Tensor& target, const Tensor& appended, std::size_t dim) {
    if (dim < 2)
        handleAssert("shiftAppendMultidim: incorrect dimension.", kTensorSource, __LINE__, "shiftAppendMultidim");
    validateShiftAppendInputs(target, appended, dim);
    if (&target == &appended)
        return;
    const Tensor::ShapeType& shape = target.getShape();
    const std::size_t extent = shape[dim];
    const std::size_t appendedExtent = appended.getShape()[dim];
    // Distance in the flat data that a kept element moves towards the front.
    const std::size_t back = appendedExtent * productAfter(shape, dim);
    float* data = target.getData().data();
    const float* next = appended.getData().data();
    Tensor::IndexType index(shape.size(), 0);
    // In increasing order every element is copied down before its own position is
    // overwritten.
    const std::size_t total = target.size();
    for (std::size_t position = 0; position < total; ++position) {
        const std::size_t along = index[dim];
        // This copy must come before the write below, because one position can need both. For {1,
        // 2, 3, 4} along dim with 9 appended, position 3 first moves its 4 to position 2 and then
        // receives the 9, giving {2, 3, 4, 9}.
        if (along >= appendedExtent)
            data[position - back] = data[position];
        // The last appendedExtent slices take the new values. They are visited in row-major order,
        // the order in which the appended tensor stores them, so a single advancing pointer is
        // enough.
        if (along >= extent - appendedExtent)
            data[position] = *next++;
        incrementIndex(index, shape);
    }
}

std::vector<Tensor> chunk(const Tensor& input, std::size_t chunks, std::size_t dim) {
    const Tensor::ShapeType& shape = input.getShape();
    // The extent must divide evenly, as there is no smaller last chunk. The zero test stands
    // before the modulo that it protects.
    if (dim >= shape.size() || chunks == 0 || shape[dim] % chunks != 0)
        fail("chunk: invalid chunk size or dimension specified.");
    Tensor::ShapeType chunkShape = shape;
    chunkShape[dim] /= chunks;
    std::vector<Tensor> result;
    // An empty input yields an empty vector, not a vector of empty tensors.
    if (input.isEmpty())
        return result;
    result.reserve(chunks);
    for (std::size_t i = 0; i < chunks; ++i)
        result.emplace_back(chunkShape);

    // Rows of a matrix split into contiguous runs, which can be copied whole instead of element by
    // element.
    if (shape.size() == 2 && dim == 1) {
        chunk2DSecondDim(input, result);
        return result;
    }
    const std::size_t chunkExtent = chunkShape[dim];
    // All chunks have the same shape, so the strides of the first one serve for all of them.
    const std::deque<std::size_t>& strides = result.front().getStrides();
    Tensor::IndexType index(shape.size(), 0);
    const float* source = input.getData().data();
    const std::size_t total = input.size();
    for (std::size_t position = 0; position < total; ++position) {
        std::size_t offset = 0;
        for (std::size_t k = 0; k < shape.size(); ++k) {
            // Along dim the quotient picks the chunk and the remainder the place inside it. With
            // extent 6 and 3 chunks, chunkExtent is 2, so index 5 goes to chunk 2, entry 1.
            const std::size_t entry = k == dim ? index[k] % chunkExtent : index[k];
            offset += entry * strides[k];
        }
        result[index[dim] / chunkExtent].getData()[offset] = source[position];
        incrementIndex(index, shape);
    }
    return result;
}

void chunk2DSecondDim(const Tensor& input, std::vector<Tensor>& chunks) {
    // The number of chunks is a divisor below, so it is checked first.
    if (chunks.empty())
        handleAssert("chunk2DSecondDim: chunks is empty.", kTensorUtilsSource, __LINE__, "chunk2DSecondDim");
    const Tensor::ShapeType& shape = input.getShape();
    if (shape.size() != 2 || shape[1] % chunks.size() != 0)
        handleAssert("chunk2DSecondDim: incorrect parameters.", kTensorUtilsSource, __LINE__, "chunk2DSecondDim");
    const std::size_t rows = shape[0];
    const std::size_t width = shape[1] / chunks.size();
    // Chunks of another shape would be written past their end.
    for (const Tensor& piece : chunks) {
        if (piece.getShape() != Tensor::ShapeType{rows, width})
            handleAssert("chunk2DSecondDim: incorrect parameters.", kTensorUtilsSource, __LINE__, "chunk2DSecondDim");
    }
    const float* source = input.getData().data();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < chunks.size(); ++j) {
            // For a 2 x 6 input and 3 chunks the width is 2, so row 1 of chunk 2 is read from
            // offset 6 + 4 = 10 and written at offset 2.
            std::memcpy(chunks[j].getData().data() + r * width, source + r * shape[1] + j * width,
                        width * sizeof(float));
        }
    }
}

// Counts like an odometer with the last dimension fastest, which matches row-major order. In shape
// {2, 3}, {0, 2} becomes {1, 0}, and the last index {1, 2} wraps to {0, 0} without an error, so
// callers must count the steps themselves.
void incrementIndex(Tensor::IndexType& index, const Tensor::ShapeType& shape) {
    if (index.size() != shape.size())
        fail("incrementIndex: index and shape sizes are not the same.");
    for (std::size_t k = shape.size(); k-- > 0;) {
        if (index[k] + 1 < shape[k]) {
            ++index[k];
            return;
        }
        index[k] = 0;
    }
}

// Same odometer, but the last entry of order names the fastest dimension, and dimensions not
// listed stay unchanged. In shape {2, 3} with order {1, 0}, {0, 0} goes to {1, 0} and then to {0,
// 1}.
void incrementIndex(Tensor::IndexType& index, const Tensor::ShapeType& shape, const std::vector<std::size_t>& order) {
    if (index.size() != shape.size())
        fail("incrementIndex: index and shape sizes are not the same.");
    // The empty test must come first, since max_element would return the end iterator, which
    // cannot be dereferenced.
    if (order.empty() || *std::max_element(order.begin(), order.end()) >= shape.size())
        fail("incrementIndex: Rearrange order is invalid.");
    for (std::size_t i = order.size(); i-- > 0;) {
        const std::size_t k = order[i];
        if (index[k] + 1 < shape[k]) {
            ++index[k];
            return;
        }
        index[k] = 0;
    }
}

// Tiles the whole input along each dimension rather than repeating single elements: {1, 2} with 3
// repetitions gives {1, 2, 1, 2, 1, 2}. A repetition of 0 in a tensor of several dimensions makes
// the output constructor throw.
Tensor repeat(const Tensor& input, const std::vector<std::size_t>& repetitions) {
    const Tensor::ShapeType& shape = input.getShape();
    if (repetitions.size() != shape.size())
        fail("repeat: invalid repetition size specified.");
    if (input.isEmpty())
        return Tensor();
    Tensor::ShapeType outputShape = shape;
    for (std::size_t k = 0; k < shape.size(); ++k)
        outputShape[k] *= repetitions[k];
    Tensor output(outputShape);
    const std::deque<std::size_t>& strides = input.getStrides();
    const float* source = input.getData().data();
    float* target = output.getData().data();
    Tensor::IndexType index(shape.size(), 0);
    const std::size_t total = output.size();
    for (std::size_t position = 0; position < total; ++position) {
        std::size_t offset = 0;
        // The modulo folds the output index back into the input: with extent 2, output index 5
        // reads input index 1.
        for (std::size_t k = 0; k < shape.size(); ++k)
            offset += (index[k] % shape[k]) * strides[k];
        target[position] = source[offset];
        incrementIndex(index, outputShape);
    }
    return output;
}

Tensor repeatInShape(const Tensor& input, const Tensor::ShapeType& shape) {
    const Tensor::ShapeType& inputShape = input.getShape();
    if (shape.size() != inputShape.size())
        fail("repeatInShape: invalid repetition shape specified.");
    if (input.isEmpty())
        return Tensor();
    // Shifting each output index by this much makes the tiling end on the input's
    // last element.
    std::vector<std::size_t> shifts(shape.size());
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const std::size_t c = inputShape[k];
        const std::size_t b = shape[k];
        // The shift lies between 1 and c, so the unsigned subtraction cannot wrap. With c = 3 and
        // b = 7 it is 9 - 7 = 2: output index 0 reads input 2, and index 6 reads 8 % 3 = 2, the
        // last element. With b = 2 the shift is 1, and the output is the last two elements.
        shifts[k] = c * (b / c + 1) - b;
    }
    Tensor output(shape);
    const std::deque<std::size_t>& strides = input.getStrides();
    const float* source = input.getData().data();
    float* target = output.getData().data();
    Tensor::IndexType index(shape.size(), 0);
    const std::size_t total = output.size();
    for (std::size_t position = 0; position < total; ++position) {
        std::size_t offset = 0;
        for (std::size_t k = 0; k < shape.size(); ++k)
            offset += ((index[k] + shifts[k]) % inputShape[k]) * strides[k];
        target[position] = source[offset];
        incrementIndex(index, shape);
    }
    return output;
}

}  // namespace NIVRA::BLAS
