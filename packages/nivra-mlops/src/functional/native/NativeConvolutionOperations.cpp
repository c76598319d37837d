/*
 * Computes the layers' convolutions, and the padding and axis permutation around them, on flat
 * row-major float buffers. The 1-D convolution has two algorithms, each tied to one kernel layout:
 * rearrangeConv1dKernel and conv1dWithRearrangedKernel both branch on stride 1, so a kernel must
 * be rearranged for the same kind of stride it is later run with. The matrix-based paths arrange
 * their data so that a block of time steps or pixels is contiguous and can go to one matrix
 * product. Results start from the bias and gather the products on top.
 */
#include <algorithm>
#include <cstring>

#include "nivra-blas/MklMatrixOps.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-blas/TensorUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_operations_native";
}  // namespace

namespace NIVRA::nn {

using NIVRA::BLAS::NivraBlas;
using NIVRA::BLAS::Tensor;
using NIVRA::COMMON::handleAssert;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Shape = Tensor::ShapeType;
using Order = std::vector<std::size_t>;

constexpr int kRowMajor = 0;
constexpr int kNoTranspose = 0;

// Entry i tells where dimension i of the conventional {Cout, Cin, K} kernel sits in the rearranged
// one. In {K, Cout, Cin}, Cout is at 1, Cin at 2 and K at 0.
const Order kTapMajorOrder{1, 2, 0};
// Swapping the last two dimensions is its own inverse, so these numbers equal the order used for
// the rearrangement itself.
const Order kChannelMajorOrder{0, 2, 1};

void fail(const char* message) {
    throw VmsInvalidParameterException(message);
}

std::size_t rank(const Tensor& t) {
    return t.getShape().size();
}

// True when `length` steps hold the span of `taps` taps spaced `spacing` apart, that
// is length >= spacing * (taps - 1) + 1, worked out without overflowing.
bool holdsReach(std::size_t length, std::size_t taps, std::size_t spacing) {
    // Dividing instead of multiplying avoids the overflow. With length 10 and 3 taps the limit is
    // 9 / 2 = 4: spacing 4 reaches 9 steps and fits, spacing 5 would reach 11. The first test also
    // keeps a single tap from dividing by zero.
    return taps <= 1 || spacing <= (length - 1) / (taps - 1);
}

// Seeds each channel's row with its bias. This has to come before the products, which add to what
// the output already holds.
void fillRowsWithBias(Tensor& output, const Tensor& bias, std::size_t rowLength) {
    float* out = output.getData().data();
    const float* b = bias.getData().data();
    for (std::size_t c = 0; c < bias.size(); ++c)
        std::fill(out + c * rowLength, out + (c + 1) * rowLength, b[c]);
}

// Shorter inputs than the kernel's reach and a zero stride (which would divide by
// zero) are refused with the shape message, like any other inconsistency.
void validateConv1dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel, const Order& kernelOrder,
                                             const Tensor& bias, std::size_t stride, std::size_t dilation) {
    const char* message =
        "validateConv1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    if (rank(input) != 2 || rank(kernel) != 3 || rank(bias) != 1)
        fail(message);
    // Bounds the entries before they index the kernel shape below. A repeated entry still passes
    // here; the comparison with the expected layout in conv1dWithRearrangedKernel is what refuses
    // it.
    if (kernelOrder.size() != 3 || *std::max_element(kernelOrder.begin(), kernelOrder.end()) >= 3)
        fail(message);
    const Shape& k = kernel.getShape();
    // Reading the extents through kernelOrder lets one check serve both layouts: entry 0 leads to
    // Cout, entry 1 to Cin and entry 2 to the taps.
    if (k[kernelOrder[1]] != input.getShape()[0] || k[kernelOrder[0]] != bias.size())
        fail(message);
    if (stride == 0 || !holdsReach(input.getShape()[1], k[kernelOrder[2]], dilation))
        fail(message);
}

// Stride 1: one accumulated product per tap straight on the input, each reading the
// input columns that tap sees.
Tensor conv1dTapWise(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t dilation) {
    const std::size_t taps = kernel.getShape()[0];
    const std::size_t outChannels = kernel.getShape()[1];
    const std::size_t inChannels = kernel.getShape()[2];
    const std::size_t length = input.getShape()[1];
    // Length 10 with 3 taps and dilation 2 gives 10 - 2 * 2 = 6 columns.
    const std::size_t outLength = length - dilation * (taps - 1);
    Tensor output(Shape{outChannels, outLength});
    fillRowsWithBias(output, bias, outLength);
    const NIVRA::BLAS::MklMatrixOps matrixOps;
    for (std::size_t k = 0; k < taps; ++k) {
        // Multiplies the tap's {Cout, Cin} slice by the input shifted k * dilation columns.
        // Keeping length as the input's row stride while using only outLength columns avoids a
        // copy; with length 10, dilation 2 and 3 taps, the last tap reads columns 4 to 9, ending
        // exactly at the row's end. The second 1.0f keeps the bias and the earlier taps in the
        // output.
        matrixOps.sgemm(kRowMajor, kNoTranspose, kNoTranspose, outChannels, outLength, inChannels, 1.0f,
                        kernel.getData().data() + k * outChannels * inChannels, inChannels,
                        input.getData().data() + k * dilation, length, 1.0f, output.getData().data(), outLength);
    }
    return output;
}

// Other strides: one product over a matrix of windows, each row holding a window's
// time steps with the channels fastest.
Tensor conv1dWindowMatrix(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride) {
    const std::size_t outChannels = kernel.getShape()[0];
    const std::size_t taps = kernel.getShape()[1];
    const std::size_t inChannels = kernel.getShape()[2];
    const std::size_t length = input.getShape()[1];
    // The division drops trailing steps that do not fill a whole stride: length 11, 4 taps and
    // stride 3 give 7 / 3 + 1 = 3 windows, and the last input step is not used.
    const std::size_t outLength = (length - taps) / stride + 1;
    const std::size_t rowSize = taps * inChannels;
    const float* in = input.getData().data();
    std::vector<float> windows(outLength * rowSize);
    // Overlapping windows share their first taps - stride steps with the end of the
    // previous window.
    const std::size_t shared = stride < taps ? taps - stride : 0;
    for (std::size_t i = 0; i < outLength; ++i) {
        float* row = windows.data() + i * rowSize;
        std::size_t first = 0;
        if (i > 0 && shared > 0) {
            // With 5 taps and stride 2, steps 2, 3 and 4 of the previous row become steps 0, 1 and
            // 2 here, and only two steps are gathered anew. The source ends where this row begins,
            // so the ranges do not overlap as memcpy requires.
            std::memcpy(row, row - rowSize + stride * inChannels, shared * inChannels * sizeof(float));
            first = shared;
        }
        // When the stride is at least the tap count nothing is shared, and the whole window is
        // gathered from the input, whose channels lie in separate rows.
        for (std::size_t t = first; t < taps; ++t) {
            const std::size_t step = i * stride + t;
            for (std::size_t c = 0; c < inChannels; ++c)
                row[t * inChannels + c] = in[c * length + step];
        }
    }
    Tensor output(Shape{outChannels, outLength});
    fillRowsWithBias(output, bias, outLength);
    float* out = output.getData().data();
    // The kernel read as {Cout, K * Cin} times the transposed windows gives {Cout, outLength}. The
    // output is passed both as the addend, already holding the bias, and as the destination.
    NivraBlas::create()->matMul(kernel.getData().data(), outChannels, rowSize, false, windows.data(), outLength,
                                rowSize, true, out, outChannels, outLength, out, outChannels, outLength);
    return output;
}

// Sorted, a valid order is exactly 0, 1, ..., rank - 1, so one comparison catches a wrong length,
// an entry out of range and a duplicate. {0, 2, 2} fails because position 1 holds 2. rearrange
// then indexes by the order without further checks.
void validateRearrangeInput(const Tensor& input, const Order& order) {
    Order sorted = order;
    std::sort(sorted.begin(), sorted.end());
    bool valid = sorted.size() == rank(input);
    for (std::size_t i = 0; valid && i < sorted.size(); ++i)
        valid = sorted[i] == i;
    if (!valid)
        fail("validateRearrangeInput: Invalid rearrangement order.");
}

void validatePadInput(const Tensor& input, const std::vector<std::size_t>& paddings) {
    // Fewer pairs than dimensions are accepted, including none; pad leaves the start and end of
    // unlisted dimensions at 0.
    if (paddings.size() % 2 != 0 || paddings.size() > 2 * rank(input)) {
        fail(
            "validatePadInput: Padding dimensions are incorrect. Use {startDim[N]Pad, endDim[N]Pad, "
            "startDim[N-1]Pad, endDim[N-1]Pad, ...}");
    }
}

}  // namespace

Tensor conv1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Order& kernelOrder,
                                  const Tensor& bias, std::size_t stride, std::size_t /*padding*/, float /*padValue*/,
                                  std::size_t dilation) {
    validateConv1dWithRearrangedKernelInput(input, kernel, kernelOrder, bias, stride, dilation);
    if (stride == 1) {
        // Matching extents do not prove the layout, since Cout, Cin and K may be equal; the
        // tap-wise path reads the dimensions by fixed position, so the order itself is compared.
        if (kernelOrder != kTapMajorOrder)
            handleAssert("wrong rearrangement", kSource, __LINE__, "conv1dWithRearrangedKernel");
        return conv1dTapWise(input, kernel, bias, dilation);
    }
    // The window matrix gathers consecutive time steps and has no notion of spacing between taps.
    if (dilation != 1) {
        handleAssert("conv 1d stride != 1 && dilation != 1 is not optimized", kSource, __LINE__,
                     "conv1dWithRearrangedKernel");
    }
    if (kernelOrder != kChannelMajorOrder)
        handleAssert("wrong rearrangement", kSource, __LINE__, "conv1dWithRearrangedKernel");
    return conv1dWindowMatrix(input, kernel, bias, stride);
}

// A {16, 8, 3} kernel becomes {3, 16, 8} for stride 1, so each tap is one contiguous matrix, and
// {16, 3, 8} otherwise, so each output channel is one row laid out like a window.
std::pair<Tensor, Order> rearrangeConv1dKernel(const Tensor& kernel, std::size_t stride) {
    if (stride == 1)
        return {rearrange(kernel, {2, 0, 1}), kTapMajorOrder};
    return {rearrange(kernel, {0, 2, 1}), kChannelMajorOrder};
}

Tensor conv2dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                  const std::array<std::size_t, 2>& strides,
                                  const std::array<std::size_t, 2>& /*paddings*/, float /*padValue*/) {
    // The ranks are tested first because the later terms index the shapes. The extent comparisons
    // keep the unsigned subtractions for the output size from wrapping, and the stride tests
    // protect its divisions.
    if (rank(input) != 3 || rank(kernel) != 4 || rank(bias) != 1 || kernel.getShape()[3] != input.getShape()[0] ||
        kernel.getShape()[0] != bias.size() || strides[0] == 0 || strides[1] == 0 ||
        input.getShape()[1] < kernel.getShape()[2] || input.getShape()[2] < kernel.getShape()[1]) {
        fail("validateConv2dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.");
    }
    const std::size_t inChannels = input.getShape()[0];
    const std::size_t height = input.getShape()[1];
    const std::size_t width = input.getShape()[2];
    const std::size_t outChannels = kernel.getShape()[0];
    const std::size_t kernelWidth = kernel.getShape()[1];
    const std::size_t kernelHeight = kernel.getShape()[2];
    const std::size_t outHeight = (height - kernelHeight) / strides[0] + 1;
    const std::size_t outWidth = (width - kernelWidth) / strides[1] + 1;
    // One image column of the window: kernelHeight pixels with their channels fastest, matching
    // the last two dimensions of the kernel.
    const std::size_t columnSize = kernelHeight * inChannels;
    const std::size_t blockSize = kernelWidth * columnSize;

    Tensor output(Shape{outChannels, outHeight, outWidth});
    // Holds the full input width for kernelHeight rows, stored column after column.
    std::vector<float> window(width * columnSize);
    std::vector<float> result(outChannels);
    const auto blas = NivraBlas::create();
    const float* in = input.getData().data();
    float* out = output.getData().data();
    for (std::size_t r = 0; r < outHeight; ++r) {
        // One window per output row, reused by every output column of that row.
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t y = 0; y < kernelHeight; ++y) {
                const std::size_t row = r * strides[0] + y;
                for (std::size_t c = 0; c < inChannels; ++c)
                    window[x * columnSize + y * inChannels + c] = in[(c * height + row) * width + x];
            }
        }
        for (std::size_t j = 0; j < outWidth; ++j) {
            // Since the window stores image columns one after another, kernelWidth neighbouring
            // columns are already one contiguous block and sliding right only moves the pointer.
            // With kernel height 3, 2 input channels and horizontal stride 2, output column 1
            // starts at 2 * 6 = 12.
            blas->matMul(kernel.getData().data(), outChannels, blockSize, false,
                         window.data() + j * strides[1] * columnSize, blockSize, 1, false, bias.getData().data(),
                         outChannels, 1, result.data(), outChannels, 1);
            // The product yields one value per output channel, and each goes to its own
            // {outHeight, outWidth} plane.
            for (std::size_t c = 0; c < outChannels; ++c)
                out[(c * outHeight + r) * outWidth + j] = result[c];
        }
    }
    return output;
}

Tensor convTranspose1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                           std::size_t stride, std::size_t padding) {
    const char* message =
        "validateConvTranspose1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    if (rank(input) != 2 || rank(kernel) != 3 || rank(bias) != 1 || kernel.getShape()[2] != input.getShape()[0] ||
        kernel.getShape()[1] != bias.size() || stride == 0) {
        fail(message);
    }
    const std::size_t taps = kernel.getShape()[0];
    const std::size_t outChannels = kernel.getShape()[1];
    const std::size_t inChannels = kernel.getShape()[2];
    const std::size_t length = input.getShape()[1];
    // Length 4, stride 2 and 3 taps give 3 * 2 + 3 = 9 columns; padding 1 leaves 7 of them.
    const std::size_t fullLength = (length - 1) * stride + taps;
    // Cutting the padding from both ends must leave at least one column.
    if (fullLength <= 2 * padding)
        fail(message);
    const std::size_t outLength = fullLength - 2 * padding;

    // With time as the first dimension, a run of consecutive input steps is one contiguous block
    // that the product below can take without copying.
    const Tensor steps = rearrange(input, {1, 0});
    Tensor output(Shape{outChannels, outLength});
    fillRowsWithBias(output, bias, outLength);
    std::vector<float> product(length * outChannels);
    const auto blas = NivraBlas::create();
    float* out = output.getData().data();
    // Signed copies, because the bounds computed below can be negative.
    const auto s = static_cast<long long>(stride);
    const auto p = static_cast<long long>(padding);
    for (std::size_t k = 0; k < taps; ++k) {
        // The input steps t that land inside the output: 0 <= t * s + k - p < outLength.
        const long long tap = static_cast<long long>(k);
        const long long low = p - tap;
        const long long high = static_cast<long long>(outLength) - 1 + p - tap;
        // Division truncates towards zero, so a negative high would turn into last = 0 for small
        // magnitudes and wrongly admit step 0.
        if (high < 0)
            continue;
        // Rounds up to the first step that lands at column 0 or later. For length 4, stride 2,
        // padding 1 and 7 output columns, tap 0 has low = 1, so first = 1 and last = 3; these
        // steps land on columns 1, 3 and 5.
        const long long first = low > 0 ? (low + s - 1) / s : 0;
        const long long last = std::min(static_cast<long long>(length) - 1, high / s);
        if (first > last)
            continue;
        const auto count = static_cast<std::size_t>(last - first + 1);
        // The run {count, Cin} times the transposed tap slice gives {count, Cout}. No addend is
        // passed: the bias is already in the output and would otherwise be counted once per tap.
        blas->matMul(steps.getData().data() + static_cast<std::size_t>(first) * inChannels, count, inChannels, false,
                     kernel.getData().data() + k * outChannels * inChannels, outChannels, inChannels, true, nullptr, 0,
                     0, product.data(), count, outChannels);
        for (std::size_t i = 0; i < count; ++i) {
            // Consecutive steps land stride columns apart, so the product cannot be written
            // straight into the output. The sum is needed because different taps can reach the
            // same column when the stride is smaller than the tap count.
            const auto column = static_cast<std::size_t>((first + static_cast<long long>(i)) * s + tap - p);
            for (std::size_t c = 0; c < outChannels; ++c)
                out[c * outLength + column] += product[i * outChannels + c];
        }
    }
    return output;
}

Tensor depthWiseConv1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride,
                       std::size_t /*padding*/, float /*padValue*/) {
    if (rank(input) != 2 || rank(kernel) != 3 || kernel.getShape()[1] != 1 || rank(bias) != 1 ||
        input.getShape()[0] != kernel.getShape()[0] || kernel.getShape()[0] != bias.size() || stride == 0 ||
        input.getShape()[1] < kernel.getShape()[2]) {
        fail("validateDepthWiseConv1dInput: inconsistency between input, kernel and bias shapes.");
    }
    const std::size_t channels = input.getShape()[0];
    const std::size_t length = input.getShape()[1];
    const std::size_t taps = kernel.getShape()[2];
    const std::size_t outLength = (length - taps) / stride + 1;
    Tensor output(Shape{channels, outLength});
    const float* in = input.getData().data();
    const float* w = kernel.getData().data();
    const float* b = bias.getData().data();
    float* out = output.getData().data();
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t j = 0; j < outLength; ++j) {
            float sum = b[c];
            // The middle extent is 1, so the kernel is read as {C, K}: channel c takes its taps
            // from c * taps onwards and meets only its own input row.
            for (std::size_t k = 0; k < taps; ++k)
                sum += w[c * taps + k] * in[c * length + j * stride + k];
            out[c * outLength + j] = sum;
        }
    }
    return output;
}

Tensor pad(const Tensor& input, const std::vector<std::size_t>& paddings, float value) {
    validatePadInput(input, paddings);
    const Shape& shape = input.getShape();
    const std::size_t dims = shape.size();
    std::vector<std::size_t> start(dims, 0);
    std::vector<std::size_t> end(dims, 0);
    for (std::size_t pair = 0; pair < paddings.size() / 2; ++pair) {
        // For shape {5, 6}, paddings {1, 2, 3, 4} put 1 and 2 around the last dimension and 3 and
        // 4 around the first, giving {12, 9}.
        start[dims - 1 - pair] = paddings[2 * pair];
        end[dims - 1 - pair] = paddings[2 * pair + 1];
    }
    Shape outputShape(dims);
    for (std::size_t k = 0; k < dims; ++k)
        outputShape[k] = start[k] + shape[k] + end[k];
    // The whole output starts at the pad value, and the copies below overwrite the interior only.
    Tensor output(outputShape, value);

    // Every innermost row of the input is one block copy into the interior.
    const std::size_t rowLength = shape.back();
    // An empty innermost dimension leaves nothing to copy and would make the row count divide by
    // zero.
    if (rowLength == 0)
        return output;
    const std::size_t rows = input.size() / rowLength;
    const std::deque<std::size_t>& outStrides = output.getStrides();
    const Shape outerShape(shape.begin(), shape.end() - 1);
    Tensor::IndexType index(outerShape.size(), 0);
    const float* in = input.getData().data();
    float* out = output.getData().data();
    for (std::size_t r = 0; r < rows; ++r) {
        // Shifts the row past the leading padding of each dimension. In the {12, 9} example the
        // first input row lands at 1 + 3 * 9 = 28.
        std::size_t offset = start.back();
        for (std::size_t k = 0; k < outerShape.size(); ++k)
            offset += (start[k] + index[k]) * outStrides[k];
        std::memcpy(out + offset, in + r * rowLength, rowLength * sizeof(float));
        // A 1-D input is a single row and has no outer index to advance.
        if (!outerShape.empty())
            NIVRA::BLAS::incrementIndex(index, outerShape);
    }
    return output;
}

Tensor rearrange(const Tensor& input, const Order& order) {
    validateRearrangeInput(input, order);
    const Shape& shape = input.getShape();
    Shape outputShape(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i)
        outputShape[i] = shape[order[i]];
    // A valid 2-D order that starts with 0 is the identity, so the input's values are returned
    // unchanged.
    if (shape.size() == 2 && order[0] == 0)
        return input;
    Tensor output(outputShape);
    const float* in = input.getData().data();
    float* out = output.getData().data();
    if (shape.size() == 2) {
        const std::size_t rows = shape[0];
        const std::size_t cols = shape[1];
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c)
                out[c * rows + r] = in[r * cols + c];
        }
        return output;
    }
    // Walking the input in flat order steps the output index with the dimension that
    // moves the input's last dimension fastest.
    Order inverse(order.size());
    // For order {2, 0, 1} the inverse is {1, 2, 0}: the input's last dimension is output dimension
    // 0, which therefore has to step fastest.
    for (std::size_t i = 0; i < order.size(); ++i)
        inverse[order[i]] = i;
    const std::deque<std::size_t>& outStrides = output.getStrides();
    Tensor::IndexType index(outputShape.size(), 0);
    const std::size_t total = input.size();
    for (std::size_t position = 0; position < total; ++position) {
        std::size_t offset = 0;
        for (std::size_t k = 0; k < index.size(); ++k)
            offset += index[k] * outStrides[k];
        // The order is a permutation, so each input value gets its own output position and none is
        // left unwritten.
        out[offset] = in[position];
        NIVRA::BLAS::incrementIndex(index, outputShape, inverse);
    }
    return output;
}

}  // namespace NIVRA::nn
