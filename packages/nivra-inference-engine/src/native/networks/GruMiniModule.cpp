#include "native/networks/GruMiniModule.h"

#include "nivra-mlops/Linear.h"
#include "nivra-mlops/Relu.h"
#include "nivra-mlops/Sigmoid.h"
#include "nivra-mlops/Tanh.h"

namespace NIVRA::INFER::GRU::MINI {

namespace {

std::shared_ptr<nn::Layer> linearLayer(const GruMiniWeights& weights, std::size_t index) {
    return std::make_shared<nn::Linear>(&(*weights.weightLinear)[index], &(*weights.biasLinear)[index]);
}

}  // namespace

GruMiniModule::GruMiniModule(const GruMiniWeights& weights) : blas(BLAS::NivraBlas::create()) {
    // The activations hold no parameters, so one object serves every place.
    const auto sigmoid = std::make_shared<nn::Sigmoid>();
    const auto relu = std::make_shared<nn::Relu>();
    gate = std::make_shared<nn::Sequential>(std::vector<std::shared_ptr<nn::Layer>>{
        std::make_shared<nn::Linear>(weights.weightGru, weights.biasGru), sigmoid});
    candidate = std::make_shared<nn::Sequential>(
        std::vector<std::shared_ptr<nn::Layer>>{linearLayer(weights, 0), std::make_shared<nn::Tanh>()});
    head = std::make_shared<nn::Sequential>(std::vector<std::shared_ptr<nn::Layer>>{
        linearLayer(weights, 1), relu, linearLayer(weights, 2), relu, linearLayer(weights, 3), sigmoid});
    // Read after the layers checked that the last weight is two-dimensional.
    stateShape = {weights.weightLinear->back().getShape()[1]};
}

GruMiniModule::~GruMiniModule() = default;

BLAS::Tensor GruMiniModule::forward(const BLAS::Tensor& /*input*/) {
    return BLAS::Tensor();
}

BLAS::Tensor GruMiniModule::forward(BLAS::Tensor&& input) {
    const std::size_t stateCount = stateShape[0];
    // g = sigmoid(Wz * [h, x] + bz); the gate's layer refuses an input of another width.
    const BLAS::Tensor g = gate->forward(static_cast<const BLAS::Tensor&>(input));

    // a = (1 - g) * h, which also refuses a gate whose width is not the state's.
    std::vector<float> kept(g.size());
    blas->vectorMultiplyBySymmetricCoefficient(input.begin(), stateCount, g.begin(), g.size(), kept.data(),
                                               kept.size());

    // u = [a, x]. The runtime guarantees H <= the input width.
    std::vector<float> joined(kept);
    joined.insert(joined.end(), input.begin() + stateCount, input.end());
    const std::size_t joinedCount = joined.size();
    BLAS::Tensor c = candidate->forward(BLAS::Tensor(std::move(joined), {joinedCount}));

    // h' = g * c + a, written over the state in place.
    std::vector<float> updated;
    blas->vectorMultVector(c.getData(), g.getData(), updated);
    blas->vectorPlusVector(updated.data(), updated.size(), kept.data(), kept.size(), input.begin(), stateCount);

    // The head reads the candidate, not the new state.
    return head->forward(std::move(c));
}

}  // namespace NIVRA::INFER::GRU::MINI
