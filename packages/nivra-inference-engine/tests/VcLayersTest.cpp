// The streaming layers: against the PyTorch reference of tools/vc-reference, and
// streamed in chunks against the whole signal run through the plain layer at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VcTestSupport.h"
#include "native/layers/Conv1D.h"
#include "native/layers/Conv2D.h"
#include "native/layers/ConvTranspose1D.h"
#include "native/layers/DepthWiseConv1D.h"
#include "native/layers/ResidualConnection.h"
#include "nivra-blas/TensorUtils.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/Conv1D.h"
#include "nivra-mlops/Conv2D.h"
#include "nivra-mlops/ConvTranspose1D.h"
#include "nivra-mlops/DepthWiseConv1D.h"
#include "nivra-mlops/Linear.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {

using namespace VcTestSupport;
using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;
namespace INFER = NIVRA::INFER;
namespace nn = NIVRA::nn;
using ::testing::HasSubstr;

// Two entries because the layers that take this argument want one amount for each side.
constexpr std::size_t kNoPadding[2] = {0, 0};

// The same seed gives the same tensor within a build. Other standard libraries may draw other
// floats from the distribution, which does no harm as long as tests compare two computations over
// the same tensor and not fixed values.
Tensor randomTensor(const Tensor::ShapeType& shape, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    Tensor t(shape);
    for (float& v : t.getData()) {
        v = values(engine);
    }
    return t;
}

// Catches the common base class and looks for the text anywhere in the message, so the exact
// exception type isn't checked. FAIL returns from this helper only; the calling test goes on.
template <typename F>
void expectMessage(F&& f, const std::string& text) {
    try {
        f();
        FAIL() << "no exception, expected " << text;
    } catch (const VmsException& e) {
        EXPECT_THAT(e.what(), HasSubstr(text));
    }
}

// --- against the reference -----------------------------------------------------

class LayerReference : public ::testing::Test {
protected:
    // Points into the loaded weights. The layers are given these pointers, so the fixture's
    // weights must outlive them, which holds for layers that are locals of a test.
    const Tensor* t(const std::string& key) { return &INFER::requireValue<Tensor>(*weights, key); }

    // Feeds all recorded calls to the same layer in their recorded order. The layer carries its
    // history from call to call, so a wrong state left by one call shows up in the next, and calls
    // can't be skipped or reordered.
    void expectCalls(nn::Layer& layer, const std::string& name) {
        const nlohmann::json& calls = reference.at(name);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(name + " call " + std::to_string(i));
            const Tensor input = tensorOf(calls[i]["inputShape"], calls[i]["input"]);
            expectClose(layer.forward(input), tensorOf(calls[i]["outputShape"], calls[i]["output"]));
        }
    }

    std::shared_ptr<INFER::Weight> weights = loadFixture("layers.bin");
    nlohmann::json reference = readJson("layers.json");
};

TEST_F(LayerReference, DilatedConv1DWithShorterLaterCalls) {
    // The last argument is the dilation; with 3, the taps lie three columns apart and the history
    // has to reach back accordingly.
    INFER::Conv1D layer(t("conv1d_weight"), t("conv1d_bias"), 1, 0, 0.0f, 3);
    expectCalls(layer, "conv1d");
}

TEST_F(LayerReference, ConvTranspose1DKernelsWithAndWithoutAMultipleOfTheStride) {
    // Each kernel gets a layer of its own, because a layer's history belongs to one stream.
    INFER::ConvTranspose1D even(t("conv_transpose_weight"), t("conv_transpose_bias"), 4, 0, 0.0f, 1);
    expectCalls(even, "conv_transpose_1d");
    INFER::ConvTranspose1D odd(t("conv_transpose_odd_weight"), t("conv_transpose_odd_bias"), 4, 0, 0.0f, 1);
    expectCalls(odd, "conv_transpose_1d_odd");
}

TEST_F(LayerReference, Conv2DPadsTheWidthAndStridesTime) {
    // Strides are given as time, then width. Both paddings belong to the width, left and right;
    // time isn't padded, since the history takes that place.
    const std::size_t strides[2] = {2, 1};
    const std::size_t paddings[2] = {1, 1};
    INFER::Conv2D layer(t("conv2d_weight"), t("conv2d_bias"), strides, paddings, 0.0f);
    expectCalls(layer, "conv2d");
}

TEST_F(LayerReference, DepthWiseConv1DOneColumnPerCall) {
    INFER::DepthWiseConv1D layer(t("depthwise_weight"), t("depthwise_bias"), 1, kNoPadding, 0.0f);
    expectCalls(layer, "depthwise_conv_1d");
}

// --- streamed in chunks against the whole signal -------------------------------

// The whole signal behind the history the first chunk gives: its periodic
// continuation over `context` columns.
Tensor withFirstHistory(const Tensor& signal, std::size_t firstChunk, std::size_t context) {
    // The history runs backwards from the start of the signal, so its end joins the first chunk
    // without a gap in the period. For a first chunk of 5 columns and a context of 2, it holds
    // columns 3 and 4, followed by the signal from column 0. Only the first chunk is used, because
    // a streaming layer knows no more of the signal at its first call.
    const Tensor first = timeSlice(signal, 0, firstChunk);
    Tensor::ShapeType shape = first.getShape();
    shape[1] += context;
    return timeConcat(timeSlice(NIVRA::BLAS::repeatInShape(first, shape), 0, context), signal);
}

// Streams the signal through the layer in the chunks and joins the newest
// `perColumn` output columns of each input column.
Tensor stream(nn::Layer& layer, const Tensor& signal, const std::vector<std::size_t>& chunks, std::size_t perColumn) {
    Tensor joined;
    std::size_t at = 0;
    for (const std::size_t chunk : chunks) {
        const Tensor out = layer.forward(timeSlice(signal, at, chunk));
        // Cutting from the end drops whatever a layer puts out ahead of the newest columns. With
        // four outputs per column, a chunk of 3 keeps the last 12. The output must be at least
        // that long, as the unsigned subtraction would wrap otherwise.
        joined = timeConcat(joined, timeSlice(out, out.getShape()[1] - chunk * perColumn, chunk * perColumn));
        at += chunk;
    }
    return joined;
}

// Every entry adds up to the 12 columns of the signals below, and none has a chunk longer than its
// first, since the layers refuse that. The set holds one single call, even chunks and shrinking,
// uneven ones.
const std::vector<std::vector<std::size_t>> kChunkings{{12}, {4, 4, 4}, {5, 1, 3, 2, 1}, {3, 3, 3, 3}, {6, 6}};

std::string describe(const std::vector<std::size_t>& chunks) {
    std::string s;
    for (const std::size_t c : chunks) {
        s += std::to_string(c) + " ";
    }
    return s;
}

TEST(StreamingLayers, Conv1DChunksEqualTheWholeSignal) {
    const Tensor kernel = randomTensor({2, 3, 3}, 1);
    const Tensor bias = randomTensor({2}, 2);
    const Tensor signal = randomTensor({3, 12}, 3);
    for (const std::size_t dilation : {1, 2}) {
        for (const auto& chunks : kChunkings) {
            SCOPED_TRACE("dilation " + std::to_string(dilation) + ", chunks " + describe(chunks));
            INFER::Conv1D layer(&kernel, &bias, 1, 0, 0.0f, dilation);
            nn::Conv1D whole(&kernel, &bias, 1, 0, 0.0f, dilation);
            // Three taps reach back two steps of the dilation, so the context is 2 or 4 columns.
            // At dilation 2 with chunks of 3, the context is longer than the first chunk and the
            // history repeats it more than once.
            expectClose(stream(layer, signal, chunks, 1),
                        whole.forward(withFirstHistory(signal, chunks[0], 2 * dilation)), 1e-5);
        }
    }
}

TEST(StreamingLayers, ConvTranspose1DChunksEqualTheWholeSignal) {
    // Eight taps at stride 4: one column of history, four outputs per input column.
    const Tensor kernel = randomTensor({3, 2, 8}, 4);
    const Tensor bias = randomTensor({2}, 5);
    const Tensor signal = randomTensor({3, 12}, 6);
    for (const auto& chunks : kChunkings) {
        SCOPED_TRACE("chunks " + describe(chunks));
        INFER::ConvTranspose1D layer(&kernel, &bias, 4, 0, 0.0f, 1);
        // The plain layer gets a padding of 4, which cuts the incomplete edges off. One history
        // column and 12 signal columns give (13 - 1) * 4 + 8 = 56 outputs; less 4 at each end,
        // that leaves the 48 that streaming yields.
        nn::ConvTranspose1D whole(&kernel, &bias, 4, 4, 0.0f);
        expectClose(stream(layer, signal, chunks, 4), whole.forward(withFirstHistory(signal, chunks[0], 1)), 1e-5);
    }
}

TEST(StreamingLayers, Conv2DChunksEqualTheWholeSignal) {
    const Tensor kernel = randomTensor({2, 2, 3, 3}, 7);
    const Tensor bias = randomTensor({2}, 8);
    const Tensor signal = randomTensor({2, 12, 4}, 9);
    const std::size_t strides[2] = {1, 1};
    const std::size_t paddings[2] = {1, 2};
    // The width is padded by hand, from 4 to 1 + 4 + 2 = 7, and the plain layer then runs without
    // padding. This keeps time free of zeros, where the streaming layer uses its history of two
    // columns.
    const Tensor padded = nn::pad(signal, {1, 2}, 0.0f);
    for (const auto& chunks : kChunkings) {
        SCOPED_TRACE("chunks " + describe(chunks));
        INFER::Conv2D layer(&kernel, &bias, strides, paddings, 0.0f);
        nn::Conv2D whole(&kernel, &bias, {1, 1}, {0, 0}, 0.0f);
        expectClose(stream(layer, signal, chunks, 1), whole.forward(withFirstHistory(padded, chunks[0], 2)), 1e-5);
    }
}

TEST(StreamingLayers, DepthWiseConv1DColumnsEqualTheWholeSignal) {
    const Tensor kernel = randomTensor({3, 1, 4}, 10);
    const Tensor bias = randomTensor({3}, 11);
    const Tensor signal = randomTensor({3, 9}, 12);
    INFER::DepthWiseConv1D layer(&kernel, &bias, 1, kNoPadding, 0.0f);
    nn::DepthWiseConv1D whole(&kernel, &bias, 1, {0, 0}, 0.0f);
    // The first history is three copies of the first column.
    const Tensor first = timeSlice(signal, 0, 1);
    // Four taps need three earlier columns. With the nine of the signal that makes 12, and 12 - 4
    // + 1 = 9 outputs, one for each call.
    const Tensor history = timeConcat(timeConcat(first, first), first);
    // The chunks are all 1 because this layer accepts a single column per call.
    expectClose(stream(layer, signal, std::vector<std::size_t>(9, 1), 1), whole.forward(timeConcat(history, signal)),
                1e-5);
}

// --- histories and output lengths ----------------------------------------------

TEST(StreamingLayers, Conv1DFirstHistoryRepeatsTheInputBackwards) {
    // One output channel, one input channel, three taps 1, 0, 0 at dilation 9: the
    // output is the stream 18 columns back, that is the history's first columns.
    const Tensor kernel(std::vector<float>{1.0f, 0.0f, 0.0f}, {1, 1, 3});
    const Tensor bias(std::vector<float>{0.0f}, {1});
    INFER::Conv1D layer(&kernel, &bias, 1, 0, 0.0f, 9);
    // For the first output, (0 - 18) mod 5 is 2, so it is input column 2 with the value 12. The
    // row goes on with 13 and 14 and then wraps to 10 and 11.
    const Tensor input(std::vector<float>{10, 11, 12, 13, 14}, {1, 5});
    // Column i of the 18 history columns holds input column (i - 18) mod 5.
    EXPECT_EQ(layer.forward(input).getData(), (std::vector<float>{12, 13, 14, 10, 11}));
}

TEST(StreamingLayers, Conv1DWithOneTapKeepsNoHistory) {
    const Tensor kernel(std::vector<float>{2.0f}, {1, 1, 1});
    const Tensor bias(std::vector<float>{0.0f}, {1});
    INFER::Conv1D layer(&kernel, &bias, 1, 0, 0.0f, 1);
    // For a layer with a history, this first call would fix the longest input allowed later.
    layer.forward(Tensor(std::vector<float>{1, 2, 3}, {1, 3}));
    // A longer call is fine without a history.
    EXPECT_EQ(layer.forward(Tensor(std::vector<float>{5, 6, 7, 8}, {1, 4})).getData(),
              (std::vector<float>{10, 12, 14, 16}));
}

TEST(StreamingLayers, ConvTranspose1DOutputLengths) {
    // The expected length is columns * stride + taps - 2 * stride. Five taps at stride 4 over 3
    // columns give 12 + 5 - 8 = 9; where the taps are twice the stride, it is simply columns *
    // stride, as in 3 * 8 = 24.
    struct Case {
        std::size_t taps, stride, columns, expected;
    };
    for (const Case& c :
         {Case{16, 8, 1, 8}, Case{16, 8, 3, 24}, Case{5, 4, 3, 9}, Case{10, 5, 1, 5}, Case{8, 4, 2, 8}}) {
        SCOPED_TRACE("taps " + std::to_string(c.taps) + " stride " + std::to_string(c.stride));
        const Tensor kernel = randomTensor({2, 1, c.taps}, 13);
        const Tensor bias(std::vector<float>{0.0f}, {1});
        INFER::ConvTranspose1D layer(&kernel, &bias, c.stride, 0, 0.0f, 1);
        // The first call makes its own history and the second uses the one left behind; both must
        // give the same length.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(layer.forward(randomTensor({2, c.columns}, 14)).getShape(), (Tensor::ShapeType{1, c.expected}));
        }
    }
}

TEST(StreamingLayers, DepthWiseConv1DSlidesItsKColumns) {
    // Taps 1, 10, 100 over [a a a] and then [a a b].
    const Tensor kernel(std::vector<float>{1, 10, 100}, {1, 1, 3});
    const Tensor bias(std::vector<float>{0.0f}, {1});
    INFER::DepthWiseConv1D layer(&kernel, &bias, 1, kNoPadding, 0.0f);
    // The first call fills all three columns with its input: 1 + 10 + 100 = 111. The second moves
    // them on by one to 1, 1, 2, which gives 1 + 10 + 200 = 211.
    EXPECT_EQ(layer.forward(Tensor(std::vector<float>{1}, {1, 1})).getData(), (std::vector<float>{111}));
    EXPECT_EQ(layer.forward(Tensor(std::vector<float>{2}, {1, 1})).getData(), (std::vector<float>{211}));
}

// --- refusals ------------------------------------------------------------------

TEST(StreamingLayers, LaterInputsLongerThanTheFirstAreRefusedAndLeaveTheHistory) {
    const Tensor kernel = randomTensor({2, 3, 3}, 15);
    const Tensor bias = randomTensor({2}, 16);
    const Tensor signal = randomTensor({3, 12}, 17);
    INFER::Conv1D layer(&kernel, &bias, 1, 0, 0.0f, 1);
    // The twin gets the same accepted calls but never the refused one. Equal output afterwards,
    // compared exactly, shows that the refusal happened before the history was touched.
    INFER::Conv1D twin(&kernel, &bias, 1, 0, 0.0f, 1);
    layer.forward(timeSlice(signal, 0, 2));
    twin.forward(timeSlice(signal, 0, 2));
    EXPECT_THROW(layer.forward(timeSlice(signal, 2, 3)), VmsInvalidParameterException);
    EXPECT_EQ(layer.forward(timeSlice(signal, 2, 2)).getData(), twin.forward(timeSlice(signal, 2, 2)).getData());

    const Tensor upKernel = randomTensor({3, 2, 8}, 18);
    INFER::ConvTranspose1D up(&upKernel, &bias, 4, 0, 0.0f, 1);
    // One column in the first call sets the limit, so two columns are already too many.
    up.forward(timeSlice(signal, 0, 1));
    expectMessage([&] { up.forward(timeSlice(signal, 1, 2)); },
                  "ConvTranspose1D: input is longer than the history was made for.");

    const Tensor kernel2d = randomTensor({2, 2, 3, 3}, 19);
    const std::size_t strides[2] = {1, 1};
    INFER::Conv2D conv2d(&kernel2d, &bias, strides, kNoPadding, 0.0f);
    // The middle dimension is time: two columns here, three in the refused call below.
    conv2d.forward(randomTensor({2, 2, 4}, 20));
    expectMessage(
        [&] {
            conv2d.forward(randomTensor({2, 3, 4}, 21));
        },
        "Conv2D: input is longer than the history was made for.");
}

TEST(StreamingLayers, ConstructionAndInputRefusals) {
    const Tensor kernel = randomTensor({2, 2, 4}, 22);
    const Tensor depthKernel = randomTensor({2, 1, 3}, 23);
    const Tensor bias = randomTensor({2}, 24);
    expectMessage([&] { INFER::ConvTranspose1D(&kernel, &bias, 2, 0, 0.0f, 2); },
                  "ConvTranspose1D: dilation is not supported");
    expectMessage([&] { INFER::DepthWiseConv1D(&depthKernel, &bias, 2, kNoPadding, 0.0f); },
                  "DepthWiseConv1D: stride != 1 is not supported.");
    INFER::DepthWiseConv1D depthWise(&depthKernel, &bias, 1, kNoPadding, 0.0f);
    // In turn, two columns instead of one, a missing time dimension, and a dimension too many.
    for (const Tensor::ShapeType& shape : {Tensor::ShapeType{2, 2}, Tensor::ShapeType{2}, Tensor::ShapeType{2, 1, 1}}) {
        expectMessage([&] { depthWise.forward(Tensor(shape)); }, "DepthWiseConv1D: invalid input shape.");
    }
    expectMessage([] { INFER::ResidualConnection(nullptr); }, "ResidualConnection: layer is nullptr");
}

TEST(StreamingLayers, ResidualConnectionAddsItsInputAndRefusesShapeChanges) {
    // With the identity as weight the inner layer returns its input, so the sum is exactly twice
    // the input: 1, 2 becomes 2, 4.
    const Tensor identity(std::vector<float>{1, 0, 0, 1}, {2, 2});
    // Four rows by two columns turn two inputs into four outputs. The output no longer has the
    // shape of the input, and the two can't be added.
    const Tensor doubling(std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1}, {4, 2});
    // An empty tensor in place of the bias means that nothing is added.
    const Tensor none;
    INFER::ResidualConnection same(std::make_shared<nn::Linear>(&identity, &none));
    EXPECT_EQ(same.forward(Tensor(std::vector<float>{1, 2}, {1, 2})).getData(), (std::vector<float>{2, 4}));
    INFER::ResidualConnection wider(std::make_shared<nn::Linear>(&doubling, &none));
    expectMessage(
        [&] {
            wider.forward(Tensor(std::vector<float>{1, 2}, {1, 2}));
        },
        "ResidualConnection: input shape and output shape are not equal");
}

}  // namespace
