/*
 * Checks 1-D, 2-D, transposed and depthwise convolution, padding and dimension reordering against
 * small results that can be worked out by hand. The three wrappers at the top take a kernel in its
 * plain layout, reorder it and pass it straight on to the matching convolution, so a wrong
 * reordering shows up as a wrong sum. Refused input is checked by exact message: shape errors are
 * expected as parameter exceptions, unsupported combinations of stride, dilation and kernel layout
 * as assertions. The shared tensors are constant, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MlopsTestSupport.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {

using namespace MlopsTestSupport;
using NIVRA::nn::conv1dWithRearrangedKernel;
using NIVRA::nn::conv2dWithRearrangedKernel;
using NIVRA::nn::convTranspose1dWithRearrangedKernel;
using NIVRA::nn::depthWiseConv1d;
using NIVRA::nn::pad;
using NIVRA::nn::rearrange;
using NIVRA::nn::rearrangeConv1dKernel;

// The same stride must go to both calls: it decides the layout of the reordered kernel, and the
// convolution refuses a layout made for the other kind of stride. The returned order travels with
// the kernel so that this can be checked. Padding is fixed at 0.
Tensor conv1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride, std::size_t dilation) {
    const auto [rearranged, order] = rearrangeConv1dKernel(kernel, stride);
    return conv1dWithRearrangedKernel(input, rearranged, order, bias, stride, 0, 0.0f, dilation);
}

// The kernel's dimensions are reversed, which puts the taps first. A shape error raised here still
// carries the convolution's own message, because the reordering accepts the kernels used below.
Tensor convTranspose1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride,
                       std::size_t padding) {
    return convTranspose1dWithRearrangedKernel(input, rearrange(kernel, {2, 1, 0}), bias, stride, padding);
}

// Swaps the second and fourth kernel dimensions, so a kernel given with height and width last ends
// up with width second and its channel dimension last.
Tensor conv2d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t sH, std::size_t sW) {
    return conv2dWithRearrangedKernel(input, rearrange(kernel, {0, 3, 2, 1}), bias, {sH, sW}, {0, 0}, 0.0f);
}

const Tensor kOneToFive(Data{1, 2, 3, 4, 5}, Shape{1, 5});
const Tensor kPairKernel(Data{1, 1}, Shape{1, 1, 2});
const Tensor kZeroBias(Data{0}, Shape{1});

TEST(NativeConvolutionTest, Conv1dStrideAndDilation) {
    struct Case {
        std::size_t stride;
        std::size_t dilation;
        Data expected;
    };
    // A two-tap kernel of ones adds two inputs that lie one dilation apart. With dilation 2 the
    // sums are 1+3, 2+4 and 3+5; with dilation 4 just 1+5 fits. With stride 3 the windows start at
    // columns 0 and 3, giving 1+2 and 4+5.
    const std::vector<Case> cases = {
        {1, 1, {3, 5, 7, 9}}, {1, 2, {4, 6, 8}}, {1, 4, {6}},
        {2, 1, {3, 7}},       {3, 1, {3, 9}},  // windows that do not overlap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride) + ", dilation " + std::to_string(c.dilation));
        expectValues(conv1d(kOneToFive, kPairKernel, kZeroBias, c.stride, c.dilation), {1, c.expected.size()},
                     c.expected);
    }
    // The bias is the starting value of every output column.
    expectValues(conv1d(kOneToFive, kPairKernel, Tensor(Data{10}, Shape{1}), 2, 1), {1, 2}, {13, 17});
}

TEST(NativeConvolutionTest, Conv1dPathRefusalsAreAssertions) {
    const auto [tapMajor, tapOrder] = rearrangeConv1dKernel(kPairKernel, 1);
    const auto [channelMajor, channelOrder] = rearrangeConv1dKernel(kPairKernel, 2);
    // The layout here is the right one for stride 2 and the input is long enough, so the
    // combination of stride and dilation is the sole reason for the refusal.
    expectAssert([&] { conv1dWithRearrangedKernel(kOneToFive, channelMajor, channelOrder, kZeroBias, 2, 0, 0, 2); },
                 "conv 1d stride != 1 && dilation != 1 is not optimized");
    // These two calls swap the layouts: a kernel prepared for stride 1 is run with stride 2, then
    // the reverse. Dilation stays 1 so that the previous assertion does not fire first.
    expectAssert([&] { conv1dWithRearrangedKernel(kOneToFive, tapMajor, tapOrder, kZeroBias, 2, 0, 0, 1); },
                 "wrong rearrangement");
    expectAssert([&] { conv1dWithRearrangedKernel(kOneToFive, channelMajor, channelOrder, kZeroBias, 1, 0, 0, 1); },
                 "wrong rearrangement");
}

TEST(NativeConvolutionTest, Conv1dInputChecks) {
    const std::string message =
        "validateConv1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    const Tensor twoChannels(Shape{2, 5});
    struct Case {
        const char* name;
        Tensor input;
        Tensor bias;
        std::size_t stride;
        std::size_t dilation;
    };
    const std::vector<Case> cases = {
        {"input channels differ", twoChannels, kZeroBias, 1, 1},
        {"bias length differs", kOneToFive, Tensor(Shape{2}), 1, 1},
        {"input not 2-D", Tensor(Shape{1, 5, 1}), kZeroBias, 1, 1},
        // Inputs shorter than the kernel's reach would give no output column at all.
        {"shorter than the dilated reach", kOneToFive, kZeroBias, 1, 5},
        {"shorter than the kernel", Tensor(Shape{1, 1}), kZeroBias, 2, 1},
        {"zero stride", kOneToFive, kZeroBias, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The zero-stride case prepares its kernel with stride 2, so the zero is seen by the
        // convolution alone and the expected message is the convolution's.
        const auto [rearranged, order] = rearrangeConv1dKernel(kPairKernel, c.stride == 0 ? 2 : c.stride);
        expectParameterError(
            [&] { conv1dWithRearrangedKernel(c.input, rearranged, order, c.bias, c.stride, 0, 0, c.dilation); },
            message);
    }
    // The reach exactly met gives one column.
    expectValues(conv1d(kOneToFive, kPairKernel, kZeroBias, 1, 4), {1, 1}, {6});
}

TEST(NativeConvolutionTest, Conv2dWithStrides) {
    const Tensor input(Data{1, 2, 3, 4, 5, 6, 7, 8, 9}, Shape{1, 3, 3});
    const Tensor ones(Shape{1, 1, 2, 2}, 1.0f);
    // Each output is the sum of a 2x2 window: 1+2+4+5 = 12, 2+3+5+6 = 16, then 24 and 28 one row
    // down. The stride pair is height first: {2, 1} keeps the top row of results, {1, 2} the left
    // column.
    expectValues(conv2d(input, ones, kZeroBias, 1, 1), {1, 2, 2}, {12, 16, 24, 28});
    expectValues(conv2d(input, ones, kZeroBias, 2, 1), {1, 1, 2}, {12, 16});
    expectValues(conv2d(input, ones, kZeroBias, 1, 2), {1, 2, 1}, {12, 24});

    const std::string message =
        "validateConv2dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    const Tensor tall(Shape{1, 1, 3, 1});
    // Nine values are as many as the valid input holds, so it is the missing dimension that is
    // refused, not the element count.
    expectParameterError([&] { conv2d(Tensor(Shape{1, 9}), ones, kZeroBias, 1, 1); }, message);
    expectParameterError([&] { conv2d(Tensor(Shape{2, 3, 3}), ones, kZeroBias, 1, 1); }, message);
    expectParameterError([&] { conv2d(input, ones, Tensor(Shape{2}), 1, 1); }, message);
    expectParameterError([&] { conv2d(input, ones, kZeroBias, 0, 1); }, message);
    expectParameterError([&] { conv2d(Tensor(Shape{1, 1, 3}), ones, kZeroBias, 1, 1); }, message);
    // Height and width are checked separately. This kernel is too wide but not too tall, and the
    // next one is too tall but not too wide.
    expectParameterError([&] { conv2d(Tensor(Shape{1, 3, 2}), Tensor(Shape{1, 1, 1, 3}), kZeroBias, 1, 1); }, message);
    expectParameterError([&] { conv2d(Tensor(Shape{1, 2, 3}), tall, kZeroBias, 1, 1); }, message);
}

TEST(NativeConvolutionTest, TransposedConvolution) {
    const Tensor input(Data{1, 2}, Shape{1, 2});
    // The uncut length is (steps - 1) * stride + taps, here 1 * 2 + 2 = 4, and each input value is
    // spread over two columns. Padding then removes columns from both ends, so padding 1 turns 1,
    // 1, 2, 2 into 1, 2.
    expectValues(convTranspose1d(input, kPairKernel, kZeroBias, 2, 0), {1, 4}, {1, 1, 2, 2});
    expectValues(convTranspose1d(input, kPairKernel, kZeroBias, 2, 1), {1, 2}, {1, 2});
    // Overlapping taps add up.
    expectValues(convTranspose1d(input, kPairKernel, kZeroBias, 1, 0), {1, 3}, {1, 3, 2});
    // One step, three taps, padding 1: only the middle tap lands in the single column.
    expectValues(convTranspose1d(Tensor(Data{5}, Shape{1, 1}), Tensor(Data{2, 3, 4}, Shape{1, 1, 3}),
                                 Tensor(Data{1}, Shape{1}), 1, 1),
                 {1, 1}, {16});

    const std::string message =
        "validateConvTranspose1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    expectParameterError([&] { convTranspose1d(Tensor(Shape{2, 2}), kPairKernel, kZeroBias, 2, 0); }, message);
    expectParameterError([&] { convTranspose1d(input, kPairKernel, Tensor(Shape{3}), 2, 0); }, message);
    expectParameterError([&] { convTranspose1d(input, kPairKernel, kZeroBias, 0, 0); }, message);
    // Cutting the padding from both ends of a 3-column result would leave nothing.
    expectParameterError(
        [&] {
            // The length would be 3 - 2 * 2 = -1, which an unsigned size cannot hold, so the check
            // has to come before the subtraction is relied on.
            convTranspose1d(Tensor(Shape{1, 1}), Tensor(Shape{1, 1, 3}), kZeroBias, 1, 2);
        },
        message);
}

TEST(NativeConvolutionTest, DepthWiseConvolution) {
    const Tensor input(Data{1, 2, 3, 4, 5, 6}, Shape{2, 3});
    // Each channel has its own taps and bias. Channel 0 gives 1+2 and 2+3; channel 1 takes
    // differences, 4-5 and 5-6, and adds 10, giving 9 twice. The kernel is passed as it is,
    // without reordering.
    const Tensor kernel(Data{1, 1, 1, -1}, Shape{2, 1, 2});
    const Tensor bias(Data{0, 10}, Shape{2});
    expectValues(depthWiseConv1d(input, kernel, bias, 1, 0, 0.0f), {2, 2}, {3, 5, 9, 9});
    expectValues(depthWiseConv1d(input, kernel, bias, 2, 0, 0.0f), {2, 1}, {3, 9});

    const std::string message = "validateDepthWiseConv1dInput: inconsistency between input, kernel and bias shapes.";
    expectParameterError([&] { depthWiseConv1d(Tensor(Shape{3, 3}), kernel, bias, 1, 0, 0.0f); }, message);
    // The middle kernel dimension must be 1, since a channel is filtered on its own.
    expectParameterError([&] { depthWiseConv1d(input, Tensor(Shape{2, 2, 2}), bias, 1, 0, 0.0f); }, message);
    expectParameterError([&] { depthWiseConv1d(input, kernel, Tensor(Shape{3}), 1, 0, 0.0f); }, message);
    expectParameterError([&] { depthWiseConv1d(input, kernel, bias, 0, 0, 0.0f); }, message);
    expectParameterError([&] { depthWiseConv1d(Tensor(Shape{2, 1}), kernel, bias, 1, 0, 0.0f); }, message);
}

TEST(NativeConvolutionTest, Pad) {
    // A pair is the count before, then the count after. Fewer pairs than dimensions are accepted
    // and leave the earlier dimensions alone, as the next call shows; an empty list changes
    // nothing.
    expectValues(pad(Tensor(Data{1, 2}, Shape{2}), {1, 2}, 0.0f), {5}, {0, 1, 2, 0, 0});
    expectValues(pad(Tensor(Data{1, 2}, Shape{1, 2}), {1, 1}, 0.0f), {1, 4}, {0, 1, 2, 0});
    // Pairs run from the last dimension backwards: here one before the columns, one
    // row after the rows.
    expectValues(pad(Tensor(Data{1, 2, 3, 4}, Shape{1, 2, 2}), {1, 0, 0, 1}, 9.0f), {1, 3, 3},
                 {9, 1, 2, 9, 3, 4, 9, 9, 9});
    expectValues(pad(Tensor(Data{1, 2}, Shape{1, 2}), {}, 0.0f), {1, 2}, {1, 2});

    const std::string message =
        "validatePadInput: Padding dimensions are incorrect. Use {startDim[N]Pad, endDim[N]Pad, startDim[N-1]Pad, "
        "endDim[N-1]Pad, ...}";
    // An odd number of entries leaves a pair incomplete, and three pairs are too many for two
    // dimensions.
    expectParameterError([] { pad(Tensor(Data{1, 2}, Shape{1, 2}), {1, 1, 1}, 0.0f); }, message);
    expectParameterError([] { pad(Tensor(Data{1, 2}, Shape{1, 2}), {1, 1, 1, 1, 1, 1}, 0.0f); }, message);
}

TEST(NativeConvolutionTest, Rearrange) {
    expectValues(rearrange(Tensor(Data{1, 2, 3, 4, 5, 6}, Shape{2, 3}), {1, 0}), {3, 2}, {1, 4, 2, 5, 3, 6});
    expectValues(rearrange(Tensor(Data{1, 2, 3, 4, 5, 6}, Shape{2, 3}), {0, 1}), {2, 3}, {1, 2, 3, 4, 5, 6});

    Tensor cube(Shape{2, 3, 4});
    for (std::size_t i = 0; i < cube.size(); ++i)
        cube.getData()[i] = static_cast<float>(i);
    // Entry n of the order names the source dimension that becomes dimension n, so {2, 0, 1} turns
    // 2x3x4 into 4x2x3. The three sizes differ, so a mixed-up order also shows in the shape.
    const Tensor moved = rearrange(cube, {2, 0, 1});
    // Stops the test on a wrong shape, before the loops index with positions that may not exist.
    ASSERT_EQ(moved.getShape(), (Shape{4, 2, 3}));
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(*moved.at({i, j, k}), *cube.at({j, k, i}));
        }
    }

    const std::string message = "validateRearrangeInput: Invalid rearrangement order.";
    expectParameterError([] { rearrange(Tensor(Shape{2, 3}), {0, 0}); }, message);
    expectParameterError([] { rearrange(Tensor(Shape{2, 3}), {0, 1, 2}); }, message);
    // Length and distinctness are fine here; index 3 is refused because three dimensions end at
    // index 2.
    expectParameterError([] { rearrange(Tensor(Shape{2, 3, 4}), {1, 2, 3}); }, message);
}

}  // namespace
