#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MlopsTestSupport.h"
#include "nivra-common/Matrix.h"
#include "nivra-common/WorkingDirectory.h"
#include "nivra-mlops/BatchNorm1D.h"
#include "nivra-mlops/Conv1D.h"
#include "nivra-mlops/Conv2D.h"
#include "nivra-mlops/ConvTranspose1D.h"
#include "nivra-mlops/DepthWiseConv1D.h"
#include "nivra-mlops/Elu.h"
#include "nivra-mlops/Embedding.h"
#include "nivra-mlops/Glu.h"
#include "nivra-mlops/LayerNorm.h"
#include "nivra-mlops/LeakyRelu.h"
#include "nivra-mlops/Linear.h"
#include "nivra-mlops/Relu.h"
#include "nivra-mlops/Sequential.h"
#include "nivra-mlops/Sigmoid.h"
#include "nivra-mlops/Squeeze.h"
#include "nivra-mlops/Swish.h"
#include "nivra-mlops/Tanh.h"
#include "nivra-mlops/Unsqueeze.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"
#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace {

using namespace MlopsTestSupport;
using NIVRA::COMMON::VmsException;
using NIVRA::Containers::Matrix;
namespace nn = NIVRA::nn;

// Conventional layouts: kernel {Cout, Cin, K}, input {Cin, L}.
Tensor naiveConv1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride,
                   std::size_t dilation) {
    const std::size_t outChannels = kernel.getShape()[0], inChannels = kernel.getShape()[1];
    const std::size_t taps = kernel.getShape()[2], length = input.getShape()[1];
    const std::size_t outLength = (length - dilation * (taps - 1) - 1) / stride + 1;
    Tensor output(Shape{outChannels, outLength});
    for (std::size_t o = 0; o < outChannels; ++o) {
        for (std::size_t j = 0; j < outLength; ++j) {
            double sum = bias.getData()[o];
            for (std::size_t i = 0; i < inChannels; ++i) {
                for (std::size_t k = 0; k < taps; ++k)
                    sum += double(*kernel.at({o, i, k})) * *input.at({i, j * stride + k * dilation});
            }
            *output.at({o, j}) = static_cast<float>(sum);
        }
    }
    return output;
}

// Kernel {Cout, Cin, kH, kW}, input {Cin, H, W}.
Tensor naiveConv2d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t sH, std::size_t sW) {
    const Shape& k = kernel.getShape();
    const Shape& in = input.getShape();
    const std::size_t outH = (in[1] - k[2]) / sH + 1, outW = (in[2] - k[3]) / sW + 1;
    Tensor output(Shape{k[0], outH, outW});
    for (std::size_t o = 0; o < k[0]; ++o) {
        for (std::size_t r = 0; r < outH; ++r) {
            for (std::size_t c = 0; c < outW; ++c) {
                double sum = bias.getData()[o];
                for (std::size_t i = 0; i < k[1]; ++i) {
                    for (std::size_t y = 0; y < k[2]; ++y) {
                        for (std::size_t x = 0; x < k[3]; ++x)
                            sum += double(*kernel.at({o, i, y, x})) * *input.at({i, r * sH + y, c * sW + x});
                    }
                }
                *output.at({o, r, c}) = static_cast<float>(sum);
            }
        }
    }
    return output;
}

// Kernel {Cin, Cout, K}: every input step scatters the taps, then the padding is cut
// from both ends.
Tensor naiveConvTranspose1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride,
                            std::size_t padding) {
    const std::size_t inChannels = kernel.getShape()[0], outChannels = kernel.getShape()[1];
    const std::size_t taps = kernel.getShape()[2], length = input.getShape()[1];
    const std::size_t full = (length - 1) * stride + taps;
    std::vector<double> sums(outChannels * full, 0.0);
    for (std::size_t i = 0; i < inChannels; ++i) {
        for (std::size_t o = 0; o < outChannels; ++o) {
            for (std::size_t t = 0; t < length; ++t) {
                for (std::size_t k = 0; k < taps; ++k)
                    sums[o * full + t * stride + k] += double(*input.at({i, t})) * *kernel.at({i, o, k});
            }
        }
    }
    const std::size_t outLength = full - 2 * padding;
    Tensor output(Shape{outChannels, outLength});
    for (std::size_t o = 0; o < outChannels; ++o) {
        for (std::size_t j = 0; j < outLength; ++j)
            *output.at({o, j}) = static_cast<float>(sums[o * full + j + padding] + bias.getData()[o]);
    }
    return output;
}

Tensor naiveDepthWise(const Tensor& input, const Tensor& kernel, const Tensor& bias, std::size_t stride,
                      std::size_t start, std::size_t end, float padValue) {
    const std::size_t channels = input.getShape()[0], length = input.getShape()[1];
    const std::size_t taps = kernel.getShape()[2];
    const std::size_t padded = start + length + end;
    const std::size_t outLength = (padded - taps) / stride + 1;
    Tensor output(Shape{channels, outLength});
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t j = 0; j < outLength; ++j) {
            double sum = bias.getData()[c];
            for (std::size_t k = 0; k < taps; ++k) {
                const std::size_t p = j * stride + k;
                const float x = p < start || p >= start + length ? padValue : *input.at({c, p - start});
                sum += double(*kernel.at({c, 0, k})) * x;
            }
            *output.at({c, j}) = static_cast<float>(sum);
        }
    }
    return output;
}

TEST(LayersTest, Conv1DMatchesDirectConvolution) {
    struct Case {
        std::size_t inChannels, outChannels, taps, length, stride, dilation;
    };
    const std::vector<Case> cases = {
        {3, 4, 3, 10, 1, 1}, {3, 4, 3, 12, 1, 2}, {2, 1, 2, 9, 1, 3}, {3, 4, 3, 11, 2, 1}, {2, 3, 5, 13, 3, 1},
        {2, 2, 2, 9, 3, 1},  {1, 3, 4, 4, 2, 1},  {3, 1, 3, 9, 2, 1}, {4, 2, 1, 6, 1, 1},
    };
    std::mt19937 random(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Cin " << c.inChannels << " Cout " << c.outChannels << " K " << c.taps
                                          << " L " << c.length << " stride " << c.stride << " dilation " << c.dilation);
        const Tensor kernel = randomTensor({c.outChannels, c.inChannels, c.taps}, random);
        const Tensor bias = randomTensor({c.outChannels}, random);
        const Tensor input = randomTensor({c.inChannels, c.length}, random);
        nn::Conv1D layer(&kernel, &bias, c.stride, 0, 0.0f, c.dilation);
        expectClose(layer.forward(input), naiveConv1d(input, kernel, bias, c.stride, c.dilation));
    }
}

TEST(LayersTest, Conv2DMatchesDirectConvolution) {
    struct Case {
        std::size_t inChannels, outChannels, kernelHeight, kernelWidth, height, width, strideH, strideW;
    };
    const std::vector<Case> cases = {
        {2, 3, 2, 3, 5, 6, 1, 1}, {3, 2, 3, 2, 7, 5, 2, 3}, {1, 1, 1, 1, 3, 3, 1, 1},
        {2, 1, 2, 2, 4, 4, 1, 2}, {2, 2, 3, 3, 3, 3, 1, 1},
    };
    std::mt19937 random(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Cin " << c.inChannels << " Cout " << c.outChannels << " kernel "
                                          << c.kernelHeight << "x" << c.kernelWidth << " input " << c.height << "x"
                                          << c.width << " strides " << c.strideH << "," << c.strideW);
        const Tensor kernel = randomTensor({c.outChannels, c.inChannels, c.kernelHeight, c.kernelWidth}, random);
        const Tensor bias = randomTensor({c.outChannels}, random);
        const Tensor input = randomTensor({c.inChannels, c.height, c.width}, random);
        nn::Conv2D layer(&kernel, &bias, {c.strideH, c.strideW}, {0, 0}, 0.0f);
        expectClose(layer.forward(input), naiveConv2d(input, kernel, bias, c.strideH, c.strideW));
    }
}

TEST(LayersTest, ConvTranspose1DMatchesDirectScatter) {
    struct Case {
        std::size_t inChannels, outChannels, taps, length, stride, padding;
    };
    const std::vector<Case> cases = {
        {3, 2, 4, 5, 2, 1}, {2, 3, 3, 4, 1, 0}, {1, 1, 16, 3, 8, 7}, {2, 2, 5, 3, 4, 4}, {3, 1, 2, 6, 3, 0},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Cin " << c.inChannels << " Cout " << c.outChannels << " K " << c.taps
                                          << " L " << c.length << " stride " << c.stride << " padding " << c.padding);
        const Tensor kernel = randomTensor({c.inChannels, c.outChannels, c.taps}, random);
        const Tensor bias = randomTensor({c.outChannels}, random);
        const Tensor input = randomTensor({c.inChannels, c.length}, random);
        nn::ConvTranspose1D layer(&kernel, &bias, c.stride, c.padding, 0.0f);
        expectClose(layer.forward(input), naiveConvTranspose1d(input, kernel, bias, c.stride, c.padding));
    }
}

TEST(LayersTest, DepthWiseConv1DMatchesDirectConvolution) {
    struct Case {
        std::size_t channels, taps, length, stride, start, end;
        float padValue;
    };
    const std::vector<Case> cases = {
        {3, 3, 8, 1, 0, 0, 0.0f},
        {2, 4, 9, 2, 1, 2, 0.5f},
        {4, 1, 5, 1, 0, 0, 0.0f},
        {2, 3, 1, 1, 2, 0, -1.0f},  // padding gives a one-column input the kernel's reach
    };
    std::mt19937 random(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "C " << c.channels << " K " << c.taps << " L " << c.length << " stride "
                                          << c.stride << " paddings " << c.start << "," << c.end);
        const Tensor kernel = randomTensor({c.channels, 1, c.taps}, random);
        const Tensor bias = randomTensor({c.channels}, random);
        const Tensor input = randomTensor({c.channels, c.length}, random);
        nn::DepthWiseConv1D layer(&kernel, &bias, c.stride, {c.start, c.end}, c.padValue);
        expectClose(layer.forward(input), naiveDepthWise(input, kernel, bias, c.stride, c.start, c.end, c.padValue));
    }
}

TEST(LayersTest, LinearMatchesDirectProduct) {
    std::mt19937 random(5);
    const Tensor weights = randomTensor({5, 7}, random);
    const Tensor bias = randomTensor({5}, random);
    const Tensor noBias;
    const Tensor input = randomTensor({7}, random);
    for (const Tensor* b : {&bias, &noBias}) {
        SCOPED_TRACE(b->isEmpty() ? "without bias" : "with bias");
        Tensor expected(Shape{5});
        for (std::size_t o = 0; o < 5; ++o) {
            double sum = b->isEmpty() ? 0.0 : b->getData()[o];
            for (std::size_t i = 0; i < 7; ++i)
                sum += double(*weights.at({o, i})) * input.getData()[i];
            expected.getData()[o] = static_cast<float>(sum);
        }
        nn::Linear layer(&weights, b);
        expectClose(layer.forward(input), expected);
        Tensor row = input;
        row.reshape({1, 7});
        Tensor expectedRow = expected;
        expectedRow.reshape({1, 5});
        expectClose(layer.forward(row), expectedRow);
    }
}

// The kernel is rearranged once; the layer does not follow later changes to it.
TEST(LayersTest, ConvolutionsKeepTheirRearrangedKernel) {
    Tensor kernel(Data{1, 1}, Shape{1, 1, 2});
    const Tensor bias(Data{0}, Shape{1});
    nn::Conv1D conv(&kernel, &bias, 1, 0, 0.0f, 1);
    nn::ConvTranspose1D transposed(&kernel, &bias, 1, 0, 0.0f);
    kernel.getData() = {5, 5};
    const Tensor input(Data{1, 2, 3}, Shape{1, 3});
    expectValues(conv.forward(input), {1, 2}, {3, 5});
    expectValues(transposed.forward(input), {1, 4}, {1, 3, 5, 3});
}

void expectConstructionError(const std::function<void()>& construct, const std::string& function,
                             const std::string& message) {
    try {
        construct();
        ADD_FAILURE() << "constructed, expected: " << message;
    } catch (const VmsException& e) {
        const std::string text = e.what();
        // Each layer reports its own fixed source.
        static const std::map<std::string, std::string> sources{{"Linear", "nivra_ml_linear_layer"},
                                                                {"Embedding", "nivra_ml_embedding_layer"},
                                                                {"LayerNorm", "nivra_ml_layer_norm_layer"},
                                                                {"BatchNorm1D", "nivra_ml_batch_norm_layer"},
                                                                {"Conv1D", "nivra_ml_conv1d_layer"},
                                                                {"Conv2D", "nivra_ml_conv2d_layer"},
                                                                {"ConvTranspose1D", "nivra_ml_conv_transpose1d_layer"},
                                                                {"DepthWiseConv1D", "nivra_ml_depthwise_conv1d_layer"}};
        const std::string prefix = "VMS exception was thrown in file " + sources.at(function) + ":";
        const std::string suffix = "\nFunction: " + function + "\nMessage: " + message;
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        ASSERT_GE(text.size(), suffix.size()) << text;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    }
}

TEST(LayersTest, ConstructorChecks) {
    const Tensor t1(Shape{2}), t3(Shape{3}), t2x3(Shape{2, 3}), t2x3x2(Shape{2, 3, 2}), t2x1x2(Shape{2, 1, 2});
    const Tensor t2x3x2x2(Shape{2, 3, 2, 2}), empty;
    const std::string conv1d = "Conv1D: invalid parameters or inconsistency between kernel and bias shapes.";
    const std::string conv2d = "Conv2D: invalid parameters or inconsistency between kernel and bias shapes.";
    const std::string transposed = "ConvTranspose1D: inconsistency in parameters.";
    const std::string depthWise =
        "DepthWiseConv1D: invalid parameters or inconsistency between kernel and bias shapes.";
    const std::string batchNorm = "BatchNorm1D: Inconsistency between weight, bias, runningMean and runningVar shapes.";
    struct Case {
        const char* name;
        std::function<void()> construct;
        std::string function;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Linear 1-D weights", [&] { nn::Linear(&t3, &t1); }, "Linear", "Linear: weights tensor must be 2D."},
        {"Linear 2-D bias", [&] { nn::Linear(&t2x3, &t2x3); }, "Linear", "Linear: Bias tensor must be 1D."},
        {"Linear bias length", [&] { nn::Linear(&t2x3, &t3); }, "Linear",
         "Linear: Weights and bias tensor shapes do not match."},
        {"Embedding 3-D weights", [&] { nn::Embedding{&t2x3x2}; }, "Embedding",
         "Embedding: Inconsistency weight shape."},
        {"LayerNorm shapes", [&] { nn::LayerNorm(&t3, &t1); }, "LayerNorm", "LayerNorm: Invalid weight or bias shape."},
        {"BatchNorm1D mean length", [&] { nn::BatchNorm1D(&t1, &t1, &t3, &t1); }, "BatchNorm1D", batchNorm},
        {"BatchNorm1D 2-D weight", [&] { nn::BatchNorm1D(&t2x3, &t2x3, &t2x3, &t2x3); }, "BatchNorm1D", batchNorm},
        {"Conv1D 2-D kernel", [&] { nn::Conv1D(&t2x3, &t1, 1, 0, 0.0f, 1); }, "Conv1D", conv1d},
        {"Conv1D bias length", [&] { nn::Conv1D(&t2x3x2, &t3, 1, 0, 0.0f, 1); }, "Conv1D", conv1d},
        {"Conv1D zero stride", [&] { nn::Conv1D(&t2x3x2, &t1, 0, 0, 0.0f, 1); }, "Conv1D", conv1d},
        {"Conv2D 3-D kernel",
         [&] {
             nn::Conv2D(&t2x3x2, &t1, {1, 1}, {0, 0}, 0.0f);
         },
         "Conv2D", conv2d},
        {"Conv2D bias length",
         [&] {
             nn::Conv2D(&t2x3x2x2, &t3, {1, 1}, {0, 0}, 0.0f);
         },
         "Conv2D", conv2d},
        {"Conv2D zero width stride",
         [&] {
             nn::Conv2D(&t2x3x2x2, &t1, {1, 0}, {0, 0}, 0.0f);
         },
         "Conv2D", conv2d},
        {"ConvTranspose1D bias length", [&] { nn::ConvTranspose1D(&t2x3x2, &t1, 1, 0, 0.0f); }, "ConvTranspose1D",
         transposed},
        {"ConvTranspose1D padding equal to taps", [&] { nn::ConvTranspose1D(&t2x3x2, &t3, 1, 2, 0.0f); },
         "ConvTranspose1D", transposed},
        {"ConvTranspose1D zero stride", [&] { nn::ConvTranspose1D(&t2x3x2, &t3, 0, 0, 0.0f); }, "ConvTranspose1D",
         transposed},
        {"DepthWiseConv1D middle extent",
         [&] {
             nn::DepthWiseConv1D(&t2x3x2, &t1, 1, {0, 0}, 0.0f);
         },
         "DepthWiseConv1D", depthWise},
        {"DepthWiseConv1D bias length",
         [&] {
             nn::DepthWiseConv1D(&t2x1x2, &t3, 1, {0, 0}, 0.0f);
         },
         "DepthWiseConv1D", depthWise},
        {"DepthWiseConv1D zero stride",
         [&] {
             nn::DepthWiseConv1D(&t2x1x2, &t1, 0, {0, 0}, 0.0f);
         },
         "DepthWiseConv1D", depthWise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectConstructionError(c.construct, c.function, c.message);
    }
    // Accepted: an empty bias, and any dilation (it is not checked here).
    EXPECT_NO_THROW(nn::Linear(&t2x3, &empty));
    EXPECT_NO_THROW(nn::Conv1D(&t2x3x2, &t1, 1, 0, 0.0f, 0));
    EXPECT_NO_THROW(nn::ConvTranspose1D(&t2x3x2, &t3, 1, 1, 0.0f));
}

TEST(LayersTest, SequentialOfConstInputLeavesItUntouched) {
    const Tensor input(Data{-1, 0.5f, 2}, Shape{3});
    nn::Sequential chain({std::make_shared<nn::Relu>(), std::make_shared<nn::Tanh>()});
    const Tensor result = chain.forward(input);
    EXPECT_EQ(input.getData(), (Data{-1, 0.5f, 2}));
    expectValues(result, {3}, {0, std::tanh(0.5f), std::tanh(2.0f)}, 1e-6f);
    EXPECT_NE(result.begin(), input.begin());

    nn::Sequential none({});
    const Tensor copy = none.forward(input);
    EXPECT_EQ(copy.getData(), input.getData());
    EXPECT_NE(copy.begin(), input.begin());
}

// The in-place layers hand one buffer down the whole chain.
TEST(LayersTest, SequentialOfRvalueReusesItsBuffer) {
    nn::Sequential chain(
        {std::make_shared<nn::Relu>(), std::make_shared<nn::Tanh>(), std::make_shared<nn::Unsqueeze>(0),
         std::make_shared<nn::Squeeze>(0), std::make_shared<nn::Sigmoid>(), std::make_shared<nn::Swish>(),
         std::make_shared<nn::Elu>(1.0f), std::make_shared<nn::LeakyRelu>(0.1f), std::make_shared<nn::Glu>()});
    Tensor input(Data{-1, 0.5f, 2, 3}, Shape{4});
    const float* buffer = input.begin();
    const Tensor result = chain.forward(std::move(input));
    EXPECT_EQ(result.begin(), buffer);
    EXPECT_EQ(result.getShape(), Shape{2});

    nn::Sequential none({});
    Tensor other(Data{1, 2}, Shape{2});
    const float* otherBuffer = other.begin();
    const Tensor same = none.forward(std::move(other));
    EXPECT_EQ(same.begin(), otherBuffer);
    EXPECT_EQ(same.getData(), (Data{1, 2}));
}

// A layer without an in-place form does not consume an rvalue argument.
TEST(LayersTest, BaseRvalueForwardLeavesTheArgument) {
    const Tensor weights(Data{1, 2}, Shape{1, 2});
    const Tensor bias;
    nn::Linear layer(&weights, &bias);
    Tensor input(Data{3, 4}, Shape{2});
    const Tensor result = layer.forward(std::move(input));
    expectValues(result, {1}, {11});
    EXPECT_EQ(input.getData(), (Data{3, 4}));
}

TEST(LayersTest, NormalisationAndEmbeddingLayers) {
    const Tensor ones(Shape{4}, 1.0f), zeros(Shape{4}, 0.0f);
    nn::LayerNorm layerNorm(&ones, &zeros);
    expectValues(layerNorm.forward(Tensor(Data{1, 2, 3, 4}, Shape{4})), {4}, {-1.3416f, -0.4472f, 0.4472f, 1.3416f});

    const Tensor two(Shape{2}, 2.0f), one(Shape{2}, 1.0f), none(Shape{2}, 0.0f);
    nn::BatchNorm1D batchNorm(&two, &one, &none, &one);
    expectValues(batchNorm.forward(Tensor(Data{1, 2}, Shape{1, 2})), {1, 2}, {2.99999f, 4.99998f}, 1e-5f);

    const Tensor table(Data{0, 0, 1, 1, 2, 2}, Shape{3, 2});
    nn::Embedding embedding(&table);
    expectValues(embedding.forward(Tensor(Data{2, 0}, Shape{2})), {2, 2}, {2, 2, 0, 0});
}

TEST(LayersTest, SigmoidExt) {
    const nn::SigmoidExt layer;
    std::vector<float> output{7, 7, 7, 7};
    layer.forward({0.0f, 2.0f}, output);
    ASSERT_EQ(output.size(), 2u);
    EXPECT_FLOAT_EQ(output[0], 0.5f);
    EXPECT_NEAR(output[1], 0.880797f, 1e-6f);

    expectParameterError([&] { layer.forward({}, output); }, "NivraBlas::affectVectorBySigmoid: empty vector.");
    EXPECT_TRUE(output.empty());
}

class LinearExtLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory =
            std::filesystem::temp_directory_path() / ("nivra-mlops-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        NIVRA::COMMON::setWorkingDirectory(directory.wstring());
    }
    void TearDown() override {
        NIVRA::COMMON::setWorkingDirectory(L"");
        std::filesystem::remove_all(directory);
    }
    std::string dump() const {
        std::ifstream file(directory / "vms-assert-dump.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path directory;
    // Three inputs, two outputs.
    const Matrix weights{3, 2, {1, 2, 3, 4, 5, 6}};
    const std::vector<float> bias{0.5f, -1.0f};
};

TEST_F(LinearExtLayerTest, ComputesInputTimesWeightsPlusBias) {
    const nn::NivraMlLinearExtLayer layer(&weights, &bias);
    std::vector<float> output(5, 9.0f);
    layer.forward({1, 2, 3}, output);
    EXPECT_EQ(output, (std::vector<float>{1 + 6 + 15 + 0.5f, 2 + 8 + 18 - 1.0f}));
}

TEST_F(LinearExtLayerTest, DimensionAssertionsWriteTheDump) {
    const std::vector<float> longBias{1, 2, 3};
    expectAssert([&] { nn::NivraMlLinearExtLayer(&weights, &longBias); },
                 "NivraMlLinearExtLayer::NivraMlLinearExtLayer: Incorrect input dimensions.");

    const nn::NivraMlLinearExtLayer layer(&weights, &bias);
    std::vector<float> output;
    expectAssert([&] { layer.forward({1, 2}, output); }, "NivraMlLinearExtLayer::run: incorrect input dimensions.");
    EXPECT_NE(dump().find("Assertion failed: NivraMlLinearExtLayer::run: incorrect input dimensions.\n"),
              std::string::npos);
}

}  // namespace
