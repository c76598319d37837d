#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

#include "nivra-common/AssertHandling.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_linear_ext_layer";
}  // namespace

namespace NIVRA::nn {

NivraMlLinearExtLayer::NivraMlLinearExtLayer(const Containers::Matrix* weights, const std::vector<float>* bias)
    : weights(weights), bias(bias) {
    if (bias->size() != weights->cols()) {
        COMMON::handleAssert("NivraMlLinearExtLayer::NivraMlLinearExtLayer: Incorrect input dimensions.", kSource,
                             __LINE__, "NivraMlLinearExtLayer");
    }
}

void NivraMlLinearExtLayer::forward(const std::vector<float>& input, std::vector<float>& output) const {
    if (input.size() != weights->rows() || input.empty())
        COMMON::handleAssert("NivraMlLinearExtLayer::run: incorrect input dimensions.", kSource, __LINE__, "forward");
    const std::size_t columns = weights->cols();
    output.resize(columns);
    op->blas->matMul(input.data(), 1, input.size(), false, weights->data(), weights->rows(), columns, false,
                     bias->data(), 1, columns, output.data(), 1, columns);
}

}  // namespace NIVRA::nn
