/*
 * Checks the linear, embedding, normalisation and activation operations against worked values and
 * their refusals against exact messages. Linear and embedding return a new tensor, while the
 * others overwrite their argument, so these tests build a fresh tensor for a call and compare that
 * same object afterwards. Several refusals also check that the argument's data or shape is
 * unchanged, which requires validation to come before the first write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MlopsTestSupport.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {

using namespace MlopsTestSupport;
using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;
namespace nn = NIVRA::nn;

TEST(NativeOperationsTest, Linear) {
    // The two weight rows pick out input elements 0 and 1, so 5, 6, 7 becomes 5+1 and 6+1 with the
    // bias. A default-constructed bias tensor means that nothing is added.
    const Tensor weights(Data{1, 0, 0, 0, 1, 0}, Shape{2, 3});
    const Tensor bias(Data{1, 1}, Shape{2});
    expectValues(nn::linear(Tensor(Data{5, 6, 7}, Shape{3}), weights, bias), {2}, {6, 7});
    expectValues(nn::linear(Tensor(Data{5, 6, 7}, Shape{1, 3}), weights, bias), {1, 2}, {6, 7});
    expectValues(nn::linear(Tensor(Data{5, 6, 7}, Shape{3}), weights, Tensor()), {2}, {5, 6});
    expectParameterError([&] { nn::linear(Tensor(Shape{4}), weights, bias); },
                         "validateLinearInput: Invalid input shape.");
    expectParameterError(
        [&] {
            // The last dimension is 1 instead of 3, and there is one dimension too many, although
            // the element count would fit.
            nn::linear(Tensor(Shape{1, 3, 1}), weights, bias);
        },
        "validateLinearInput: Invalid input shape.");
}

TEST(NativeOperationsTest, EmbeddingLooksUpRows) {
    const Tensor weights(Data{0, 0, 1, 1, 2, 2}, Shape{3, 2});
    expectValues(nn::embedding(Tensor(Data{2, 0}, Shape{2}), weights), {2, 2}, {2, 2, 0, 0});
    // Indices are stored as floats and the fraction is dropped: 2.7 reads row 2. The result keeps
    // the index shape and appends the row width.
    expectValues(nn::embedding(Tensor(Data{2.7f}, Shape{1}), weights), {1, 2}, {2, 2});
    expectValues(nn::embedding(Tensor(Data{1, 2}, Shape{1, 2}), weights), {1, 2, 2}, {1, 1, 2, 2});
}

// Every value is checked before it becomes an unsigned row index.
TEST(NativeOperationsTest, EmbeddingRefusesIndicesOutsideTheTable) {
    const Tensor weights(Data{0, 0, 1, 1, 2, 2}, Shape{3, 2});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // 3 is the first index past a three-row table. -0.5 matters because truncation would turn it
    // into the valid row 0, so the sign has to be tested on the float. NaN fails every ordered
    // comparison, so a check written only as "too small or too large" would let it through.
    for (const float value : {3.0f, 1e30f, infinity, -1.0f, -0.5f, -infinity, nan}) {
        SCOPED_TRACE(value);
        try {
            nn::embedding(Tensor(Data{0, value}, Shape{2}), weights);
            ADD_FAILURE() << "accepted";
        } catch (const VmsInvalidParameterException& e) {
            // The more specific exception is caught first; the base handler below would otherwise
            // accept it.
            ADD_FAILURE() << "a parameter exception instead of the base: " << e.what();
        } catch (const VmsException& e) {
            EXPECT_EQ(std::string(e.what()), "Tensor::calcOffset: out of range access.");
        }
    }
}

TEST(NativeOperationsTest, SoftmaxWorkedValues) {
    Tensor row(Data{1, 2, 3}, Shape{3});
    nn::softmax(row, 0);
    expectValues(row, {3}, {0.0900f, 0.2447f, 0.6652f}, 1e-3f);

    Tensor columns(Data{1, 2, 3, 4}, Shape{2, 2});
    // Dimension 0 pairs 1 with 3 and 2 with 4. Both pairs differ by 2, so both columns give 1 / (1
    // + e^2) = 0.1192 and its complement.
    nn::softmax(columns, 0);
    expectValues(columns, {2, 2}, {0.1192f, 0.1192f, 0.8808f, 0.8808f}, 1e-3f);

    Tensor rows(Data{1, 2, 3, 4}, Shape{2, 2});
    nn::softmax(rows, 1);
    expectValues(rows, {2, 2}, {0.2689f, 0.7311f, 0.2689f, 0.7311f}, 1e-3f);

    Tensor t(Data{1, 2}, Shape{1, 2});
    expectParameterError([&] { nn::softmax(t, 2); }, "validateSoftmaxInput: invalid softmax dimension specified.");
    EXPECT_EQ(t.getData(), (Data{1, 2}));
}

// The slice maximum is subtracted first: very small slices do not vanish and very
// large ones do not overflow, along any dimension.
TEST(NativeOperationsTest, SoftmaxOfExtremeValues) {
    for (std::size_t dim = 0; dim < 2; ++dim) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        // Without the shift, exp(-1000) is 0 in float and the slice would become 0 / 0.
        Tensor low(Shape{2, 2}, -1000.0f);
        nn::softmax(low, dim);
        expectValues(low, {2, 2}, {0.5f, 0.5f, 0.5f, 0.5f});

        Tensor high(Data{1000, 1001, 1002, 1003}, Shape{2, 2});
        // Subtracting 1000 from every element leaves a softmax unchanged, so these small values
        // serve as the reference for the large ones.
        Tensor shifted(Data{0, 1, 2, 3}, Shape{2, 2});
        nn::softmax(high, dim);
        nn::softmax(shifted, dim);
        expectClose(high, shifted);
    }
}

// The other-dimension path against a direct computation over a middle dimension.
TEST(NativeOperationsTest, SoftmaxAlongAMiddleDimension) {
    std::mt19937 random(11);
    const Tensor input = randomTensor({2, 3, 4}, random);
    // The copy is needed because softmax overwrites its argument, and the untouched input is read
    // again for the expected values.
    Tensor result = input;
    nn::softmax(result, 1);
    Tensor expected(input.getShape());
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            double sum = 0.0;
            for (std::size_t j = 0; j < 3; ++j)
                sum += std::exp(static_cast<double>(*input.at({i, j, k})));
            for (std::size_t j = 0; j < 3; ++j)
                *expected.at({i, j, k}) = static_cast<float>(std::exp(static_cast<double>(*input.at({i, j, k}))) / sum);
        }
    }
    expectClose(result, expected);
}

TEST(NativeOperationsTest, LayerNorm) {
    // Mean 2.5 and variance 1.25, dividing by the element count rather than one less: -1.5 /
    // sqrt(1.25) = -1.3416.
    Tensor t(Data{1, 2, 3, 4}, Shape{4});
    nn::layerNorm(t, Tensor(Shape{4}, 1.0f), Tensor(Shape{4}, 0.0f));
    expectValues(t, {4}, {-1.3416f, -0.4472f, 0.4472f, 1.3416f});

    // Each row on its own, then scaled and shifted per position.
    Tensor rows(Data{1, 2, 3, 10, 10, 40}, Shape{2, 3});
    nn::layerNorm(rows, Tensor(Data{1, 2, 3}, Shape{3}), Tensor(Data{0, 1, 2}, Shape{3}));
    const float a = 1.2247357f;  // 1 / sqrt(2 / 3 + 1e-5)
    const float b = 0.7071068f;  // 10 / sqrt(200 + 1e-5), for deviations of -10, -10 and 20
    expectValues(rows, {2, 3}, {-a, 1, 2 + 3 * a, -b, 1 - 2 * b, 2 + 3 * 2 * b});

    Tensor wrong(Shape{2, 3}, 1.0f);
    expectParameterError([&] { nn::layerNorm(wrong, Tensor(Shape{2}), Tensor(Shape{2})); },
                         "validateLayerNormInput: Invalid input shape.");
    EXPECT_EQ(wrong.getData(), Data(6, 1.0f));
}

TEST(NativeOperationsTest, BatchNorm1D) {
    Tensor t(Data{1, 2}, Shape{1, 2});
    // The arguments after the input are weight, bias, mean and variance. The statistics are
    // supplied rather than taken from the batch: 1 * 2 + 1 is just under 3 because a small
    // constant is added to the variance.
    nn::batchNorm1D(t, Tensor(Shape{2}, 2.0f), Tensor(Shape{2}, 1.0f), Tensor(Shape{2}, 0.0f), Tensor(Shape{2}, 1.0f));
    expectValues(t, {1, 2}, {2.99999f, 4.99998f}, 1e-5f);

    // Per channel: mean, variance, weight and bias of column c apply to column c only.
    Tensor two(Data{1, 10, 3, 20}, Shape{2, 2});
    // Column 1 holds 10 and 20 with mean 10 and deviation 5, so it normalises to 0 and 2, then 0 *
    // 2 + 5 = 5 and 2 * 2 + 5 = 9.
    nn::batchNorm1D(two, Tensor(Data{1, 2}, Shape{2}), Tensor(Data{0, 5}, Shape{2}), Tensor(Data{1, 10}, Shape{2}),
                    Tensor(Data{4, 25}, Shape{2}));
    expectValues(two, {2, 2}, {0.0f, 5.0f, 1.0f, 9.0f});

    const Tensor c2(Shape{2}, 1.0f);
    Tensor cube(Shape{1, 1, 2}, 3.0f);
    expectParameterError([&] { nn::batchNorm1D(cube, c2, c2, c2, c2); },
                         "validateBatchNorm1DInput: Input tensor must be two dimensional.");
    Tensor three(Shape{1, 3}, 3.0f);
    expectParameterError([&] { nn::batchNorm1D(three, c2, c2, c2, c2); },
                         "validateBatchNorm1DInput: Wrong shape of the input tensor");
    EXPECT_EQ(three.getData(), Data(3, 3.0f));
}

TEST(NativeOperationsTest, Glu) {
    Tensor t(Data{1, 2, 0, 0}, Shape{4});
    // The first half along dimension 0 is multiplied by the sigmoid of the second half, and the
    // tensor shrinks to half: 1 and 2 times sigmoid(0) = 0.5. In the two-row case below,
    // sigmoid(100) is practically 1 and lets the 2 through.
    nn::glu(t);
    expectValues(t, {2}, {0.5f, 1.0f});

    Tensor rows(Data{1, 2, 0, 100}, Shape{2, 2});
    nn::glu(rows);
    expectValues(rows, {1, 2}, {0.5f, 2.0f});

    Tensor odd(Shape{3, 2}, 1.0f);
    expectParameterError([&] { nn::glu(odd); }, "validateGluInput: Row size must be even.");
    EXPECT_EQ(odd.getShape(), (Shape{3, 2}));
}

TEST(NativeOperationsTest, Activations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // A plain function pointer is enough, as lambdas without captures convert to it; they fix
        // the extra alpha or slope argument.
        void (*apply)(Tensor&);
        Data input;
        Data expected;
    };
    const std::vector<Case> cases = {
        {"relu", nn::relu, {-1, 0, 2, nan}, {0, 0, 2, 0}},
        {"sigmoid", nn::sigmoid, {0, 2, -100}, {0.5f, 0.880797f, 0.0f}},
        {"tanh", nn::tanh, {0, 1, -1}, {0, 0.761594f, -0.761594f}},
        {"swish", nn::swish, {0, 1, -1}, {0, 0.731059f, -0.268941f}},
        {"elu", [](Tensor& t) { nn::elu(t, 1.0f); }, {-1, 2}, {-0.632121f, 2}},
        {"elu alpha 2", [](Tensor& t) { nn::elu(t, 2.0f); }, {-1, 0}, {-1.264241f, 0}},
        {"leakyRelu", [](Tensor& t) { nn::leakyRelu(t, 0.1f); }, {-2, 3}, {-0.2f, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tensor t(c.input, Shape{c.input.size()});
        c.apply(t);
        expectValues(t, {c.expected.size()}, c.expected, 1e-5f);
    }
    // Sigmoid, unlike relu, keeps NaN. This is tested apart from the table because NaN does not
    // compare as near to anything, itself included.
    Tensor t(Data{nan}, Shape{1});
    nn::sigmoid(t);
    EXPECT_TRUE(std::isnan(t.getData()[0]));
}

}  // namespace
