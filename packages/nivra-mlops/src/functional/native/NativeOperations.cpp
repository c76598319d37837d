#include "nivra-mlops/functional/native/NativeOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::nn {

using NIVRA::BLAS::NivraBlas;
using NIVRA::BLAS::Tensor;
using NIVRA::COMMON::VmsException;
using NIVRA::COMMON::VmsInvalidParameterException;

namespace {

using Shape = Tensor::ShapeType;

constexpr float kNormEpsilon = 1e-5f;

void fail(const char* message) {
    throw VmsInvalidParameterException(message);
}

float logistic(float v) {
    return 1.0f / (std::exp(-v) + 1.0f);
}

template <typename F>
void forEachElement(Tensor& tensor, F f) {
    for (float& x : tensor.getData())
        x = f(x);
}

// The weights are checked too: their extent 1 is read.
void validateLinearInput(const Tensor& input, const Tensor& weights) {
    const Shape& shape = input.getShape();
    const Shape& w = weights.getShape();
    const bool valid =
        w.size() == 2 && ((shape.size() == 1 && shape[0] == w[1]) || (shape.size() == 2 && shape[1] == w[1]));
    if (!valid)
        fail("validateLinearInput: Invalid input shape.");
}

void validateLayerNormInput(const Tensor& tensor, const Tensor& weight) {
    const Shape& shape = tensor.getShape();
    const Shape& w = weight.getShape();
    bool valid = shape.size() >= w.size();
    for (std::size_t i = 0; valid && i < w.size(); ++i)
        valid = shape[shape.size() - w.size() + i] == w[i];
    if (!valid)
        fail("validateLayerNormInput: Invalid input shape.");
}

// The four parameters are checked against the channel count as well, since each is
// read once per channel.
void validateBatchNorm1DInput(const Tensor& tensor, const Tensor& weight, const Tensor& bias, const Tensor& runningMean,
                              const Tensor& runningVar) {
    if (tensor.getShape().size() != 2)
        fail("validateBatchNorm1DInput: Input tensor must be two dimensional.");
    const std::size_t channels = tensor.getShape()[1];
    for (const Tensor* parameter : {&weight, &bias, &runningMean, &runningVar}) {
        if (parameter->getShape().size() != 1 || parameter->size() != channels)
            fail("validateBatchNorm1DInput: Wrong shape of the input tensor");
    }
}

// Rows of `length` values: each x becomes exp(x - max) / sum, the sum in double.
void softmaxLastDimension(Tensor& tensor, std::size_t length) {
    float* data = tensor.getData().data();
    const std::size_t total = tensor.size();
    for (std::size_t start = 0; start < total; start += length) {
        float* row = data + start;
        float maximum = row[0];
        for (std::size_t i = 1; i < length; ++i)
            maximum = std::max(maximum, row[i]);
        double sum = 0.0;
        for (std::size_t i = 0; i < length; ++i)
            sum += static_cast<double>(std::exp(row[i] - maximum));
        for (std::size_t i = 0; i < length; ++i)
            row[i] = static_cast<float>(static_cast<double>(std::exp(row[i] - maximum)) / sum);
    }
}

// Slices run along `dimension`: positions that differ only there. Position p belongs
// to slice (p / (extent * inner)) * inner + p % inner, inner being the element count
// of the dimensions after it; this is the position's index with the entry along the
// dimension dropped, in the strides of the shape without it.
void softmaxOtherDimension(Tensor& tensor, std::size_t dimension) {
    const Shape& shape = tensor.getShape();
    std::size_t inner = 1;
    for (std::size_t k = dimension + 1; k < shape.size(); ++k)
        inner *= shape[k];
    const std::size_t block = shape[dimension] * inner;
    const std::size_t total = tensor.size();
    const std::size_t slices = total / shape[dimension];
    auto sliceOf = [&](std::size_t p) { return (p / block) * inner + p % inner; };

    float* data = tensor.getData().data();
    std::vector<float> maxima(slices, -std::numeric_limits<float>::infinity());
    std::vector<double> sums(slices, 0.0);
    for (std::size_t p = 0; p < total; ++p) {
        float& m = maxima[sliceOf(p)];
        m = std::max(m, data[p]);
    }
    for (std::size_t p = 0; p < total; ++p) {
        const std::size_t s = sliceOf(p);
        sums[s] += static_cast<double>(std::exp(data[p] - maxima[s]));
    }
    for (std::size_t p = 0; p < total; ++p) {
        const std::size_t s = sliceOf(p);
        data[p] = static_cast<float>(static_cast<double>(std::exp(data[p] - maxima[s])) / sums[s]);
    }
}

}  // namespace

Tensor linear(const Tensor& input, const Tensor& weights, const Tensor& bias) {
    validateLinearInput(input, weights);
    const std::size_t outFeatures = weights.getShape()[0];
    const std::size_t inFeatures = weights.getShape()[1];
    std::vector<float> result(outFeatures);
    const float* biasData = bias.isEmpty() ? nullptr : bias.getData().data();
    NivraBlas::create()->matMul(weights.getData().data(), outFeatures, inFeatures, false, input.getData().data(),
                                inFeatures, 1, false, biasData, bias.size(), 1, result.data(), outFeatures, 1);
    // The input is read as one column, so a 2-D input of several rows yields one
    // row's worth of results and is refused by the tensor's own shape check.
    if (input.getShape().size() == 1)
        return Tensor(std::move(result), Shape{outFeatures});
    return Tensor(std::move(result), Shape{input.getShape()[0], outFeatures});
}

Tensor embedding(const Tensor& input, const Tensor& weights) {
    if (weights.getShape().size() != 2)
        fail("Embedding: Inconsistency weight shape.");
    const std::size_t rows = weights.getShape()[0];
    const std::size_t width = weights.getShape()[1];
    Shape outputShape = input.getShape();
    outputShape.push_back(width);
    Tensor output(outputShape);
    float* out = output.getData().data();
    const float* table = weights.getData().data();
    for (const float value : input.getData()) {
        // Checked as a float: a negative or NaN value must not become an unsigned
        // index, and one at or beyond the table would be read past its end.
        if (!(value >= 0.0f) || !(static_cast<double>(value) < static_cast<double>(rows)))
            throw VmsException("Tensor::calcOffset: out of range access.");
        const auto row = static_cast<std::size_t>(value);
        std::memcpy(out, table + row * width, width * sizeof(float));
        out += width;
    }
    return output;
}

void layerNorm(Tensor& tensor, const Tensor& weight, const Tensor& bias) {
    validateLayerNormInput(tensor, weight);
    if (tensor.isEmpty())
        return;
    const std::size_t n = weight.size();
    const auto blas = NivraBlas::create();
    const float count = static_cast<float>(n);
    float* data = tensor.getData().data();
    const std::size_t total = tensor.size();
    for (std::size_t start = 0; start < total; start += n) {
        float* row = data + start;
        float sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
            sum += row[i];
        const float mean = sum / count;
        float squares = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
            squares += (row[i] - mean) * (row[i] - mean);
        const float variance = (1.0f / count) * squares;
        const float scale = 1.0f / std::sqrt(variance + kNormEpsilon);
        for (std::size_t i = 0; i < n; ++i)
            row[i] = (row[i] - mean) * scale;
        blas->vectorMultVector(row, n, weight.getData().data(), weight.size(), row, n);
        blas->vectorPlusVector(row, n, bias.getData().data(), bias.size(), row, n);
    }
}

void batchNorm1D(Tensor& tensor, const Tensor& weight, const Tensor& bias, const Tensor& runningMean,
                 const Tensor& runningVar) {
    validateBatchNorm1DInput(tensor, weight, bias, runningMean, runningVar);
    const std::size_t channels = tensor.getShape()[1];
    float* data = tensor.getData().data();
    const float* mean = runningMean.getData().data();
    const std::size_t total = tensor.size();
    for (std::size_t start = 0; start < total; start += channels) {
        for (std::size_t c = 0; c < channels; ++c)
            data[start + c] -= mean[c];
    }
    Tensor deviation(runningVar.getShape());
    for (std::size_t c = 0; c < channels; ++c)
        deviation.getData()[c] = std::sqrt(runningVar.getData()[c] + kNormEpsilon);
    const auto blas = NivraBlas::create();
    Tensor normalised;
    blas->tensorElemWise2dDiv1d(tensor, deviation, normalised);
    blas->tensorElemWise2dMult1dPlusB(normalised, weight, bias, tensor);
}

void glu(Tensor& tensor) {
    if (tensor.getShape()[0] % 2 != 0)
        fail("validateGluInput: Row size must be even.");
    const std::size_t half = tensor.size() / 2;
    float* data = tensor.getData().data();
    for (std::size_t i = 0; i < half; ++i)
        data[i] = data[i] * logistic(data[half + i]);
    Shape shape = tensor.getShape();
    shape[0] /= 2;
    tensor.resize(shape);
}

void softmax(Tensor& tensor, std::size_t dimension) {
    if (dimension >= tensor.getShape().size())
        fail("validateSoftmaxInput: invalid softmax dimension specified.");
    if (tensor.isEmpty())
        return;
    if (dimension + 1 == tensor.getShape().size())
        softmaxLastDimension(tensor, tensor.getShape().back());
    else
        softmaxOtherDimension(tensor, dimension);
}

void relu(Tensor& tensor) {
    forEachElement(tensor, [](float x) { return x > 0.0f ? x : 0.0f; });
}

void sigmoid(Tensor& tensor) {
    forEachElement(tensor, logistic);
}

void tanh(Tensor& tensor) {
    forEachElement(tensor, [](float x) { return std::tanh(x); });
}

void swish(Tensor& tensor) {
    forEachElement(tensor, [](float x) { return x * logistic(x); });
}

void elu(Tensor& tensor, float alpha) {
    forEachElement(tensor, [alpha](float x) { return x > 0.0f ? x : alpha * (std::exp(x) - 1.0f); });
}

void leakyRelu(Tensor& tensor, float negativeSlope) {
    forEachElement(tensor, [negativeSlope](float x) { return x > 0.0f ? x : x * negativeSlope; });
}

}  // namespace NIVRA::nn
