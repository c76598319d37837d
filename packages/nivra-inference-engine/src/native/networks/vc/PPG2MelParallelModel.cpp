#include "native/networks/vc/PPG2MelParallelModel.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "native/layers/Conv2D.h"
#include "native/networks/vc/WeightShapes.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/LayerNorm.h"
#include "nivra-mlops/Relu.h"
#include "nivra-mlops/Squeeze.h"
#include "nivra-mlops/Unsqueeze.h"

namespace NIVRA::INFER::PPG2Mel {

namespace {

constexpr const char* kSource = "nivra_native_ppg2mel_parallel_model";
constexpr const char* kNetwork = "PPG2MelParallelModel";

std::shared_ptr<nn::Sequential> branch(const BLAS::Tensor* weight, const BLAS::Tensor* bias,
                                       const BLAS::Tensor* lnWeight, const BLAS::Tensor* lnBias, bool withRelu) {
    std::vector<std::shared_ptr<nn::Layer>> layers{std::make_shared<nn::Linear>(weight, bias),
                                                   std::make_shared<nn::LayerNorm>(lnWeight, lnBias)};
    if (withRelu) {
        layers.push_back(std::make_shared<nn::Relu>());
    }
    return std::make_shared<nn::Sequential>(std::move(layers));
}

// Both branches map the same input to the same width, normalised over that width.
void checkBranches(const BLAS::Tensor* linear, const BLAS::Tensor* linearLn, const BLAS::Tensor* nonlinear,
                   const BLAS::Tensor* nonlinearLn, std::size_t in, std::size_t out, const std::string& what) {
    for (const BLAS::Tensor* weight : {linear, nonlinear}) {
        requireExtent(weight, 2, 0, out, kNetwork, what);
        requireExtent(weight, 2, 1, in, kNetwork, what);
    }
    for (const BLAS::Tensor* norm : {linearLn, nonlinearLn}) {
        requireExtent(norm, 1, 0, out, kNetwork, what + " layer norm");
    }
}

void checkShapes(const PPG2MelParallelModelParams& p) {
    const std::size_t channels = extentOf(p.convWeight, 4, 0, kNetwork, "lDensesConv_weight");
    requireExtent(p.convWeight, 4, 1, 1, kNetwork, "lDensesConv_weight");
    requireExtent(p.denseWeight, 2, 1, channels, kNetwork, "lDenses_weight");
    std::size_t width = p.denseWeight->getShape()[0];
    for (std::size_t i = 0; i < p.recurrentModules.size(); ++i) {
        const PPG2MelRecurrentParams& r = p.recurrentModules[i];
        const std::string what = std::to_string(i) + "_rnn";
        const std::size_t state = extentOf(r.linearWeight, 2, 0, kNetwork, what);
        for (const BLAS::Tensor* gate : {r.gfWeight, r.grWeight}) {
            requireExtent(gate, 2, 0, state, kNetwork, what + " gate");
            requireExtent(gate, 2, 1, width + state, kNetwork, what + " gate");
        }
        checkBranches(r.linearWeight, r.linearLnWeight, r.nonlinearWeight, r.nonlinearLnWeight, width + state, state,
                      what);
        width = state;
    }
    for (std::size_t i = 0; i < p.feedForwardModules.size(); ++i) {
        const PPG2MelFeedForwardParams& f = p.feedForwardModules[i];
        const std::string what = std::to_string(i) + "_ff";
        const std::size_t out = extentOf(f.linearWeight, 2, 0, kNetwork, what);
        checkBranches(f.linearWeight, f.linearLnWeight, f.nonlinearWeight, f.nonlinearLnWeight, width, out, what);
        width = out;
    }
    requireExtent(p.lastLinearWeight, 2, 1, width, kNetwork, "last_linear_weight");
}

}  // namespace

PPG2MelFeedForwardModule::PPG2MelFeedForwardModule(PPG2MelFeedForwardParams params)
    : linearBranch(branch(params.linearWeight, params.linearBias, params.linearLnWeight, params.linearLnBias, false)),
      nonlinearBranch(
          branch(params.nonlinearWeight, params.nonlinearBias, params.nonlinearLnWeight, params.nonlinearLnBias, true)),
      blas(BLAS::NivraBlas::create()) {}

BLAS::Tensor PPG2MelFeedForwardModule::forward(const BLAS::Tensor& input) {
    BLAS::Tensor out = linearBranch->forward(input);
    blas->tensorPlusTensor(out, nonlinearBranch->forward(input), out);
    return out;
}

BLAS::Tensor PPG2MelFeedForwardModule::forward(BLAS::Tensor&& input) {
    const BLAS::Tensor& x = input;
    return forward(x);
}

PPG2MelRecurrentModule::PPG2MelRecurrentModule(PPG2MelRecurrentParams params)
    : gf(std::make_shared<nn::Linear>(params.gfWeight, params.gfBias)),
      gr(std::make_shared<nn::Linear>(params.grWeight, params.grBias)),
      linearBranch(branch(params.linearWeight, params.linearBias, params.linearLnWeight, params.linearLnBias, false)),
      nonlinearBranch(
          branch(params.nonlinearWeight, params.nonlinearBias, params.nonlinearLnWeight, params.nonlinearLnBias, true)),
      sigmoid(std::make_shared<nn::Sigmoid>()),
      gateInput(BLAS::Tensor::ShapeType{1, params.linearWeight->getShape()[1]}, 0.0f),
      state(BLAS::Tensor::ShapeType{1, params.linearWeight->getShape()[0]}, 0.0f),
      blas(BLAS::NivraBlas::create()) {}

BLAS::Tensor PPG2MelRecurrentModule::forward(const BLAS::Tensor& input) {
    const std::size_t stateSize = state.size();
    // The width is checked too: the input fills exactly the places before the state.
    if (input.getShape().size() != 2 || input.getShape()[0] != 1 || input.size() + stateSize != gateInput.size()) {
        throw COMMON::VmsException("PPG2MelRecurrentModule: Invalid input shape.", kSource, __LINE__, "forward");
    }
    float* gate = gateInput.begin();
    std::copy(input.begin(), input.end(), gate);
    std::copy(state.begin(), state.end(), gate + input.size());
    const BLAS::Tensor f = sigmoid->forward(gf->forward(gateInput));
    const BLAS::Tensor r = sigmoid->forward(gr->forward(gateInput));
    BLAS::Tensor resetState;
    blas->tensorElemWiseMult(r, state, resetState);
    std::copy(resetState.begin(), resetState.end(), gate + input.size());
    BLAS::Tensor n = linearBranch->forward(gateInput);
    blas->tensorPlusTensor(n, nonlinearBranch->forward(gateInput), n);
    // state = f * state + (1 - f) * n
    BLAS::Tensor kept;
    blas->tensorElemWiseMult(f, state, kept);
    BLAS::Tensor complement(f.getShape(), 0.0f);
    const std::vector<float> ones(f.size(), 1.0f);
    blas->vectorMinusVector(ones, f.getData(), complement.getData());
    BLAS::Tensor taken;
    blas->tensorElemWiseMult(complement, n, taken);
    blas->tensorPlusTensor(kept, taken, state);
    return state;
}

PPG2MelParallelModel::PPG2MelParallelModel(PPG2MelParallelModelParams params) {
    checkShapes(params);
    const auto squeeze1 = std::make_shared<nn::Squeeze>(1);
    const auto unsqueeze0 = std::make_shared<nn::Unsqueeze>(0);
    const auto relu = std::make_shared<nn::Relu>();
    constexpr std::array<std::size_t, 2> kStrides{1, 1};
    constexpr std::array<std::size_t, 2> kPaddings{0, 0};
    std::vector<std::shared_ptr<nn::Layer>> chain{
        unsqueeze0,
        std::make_shared<Conv2D>(params.convWeight, params.convBias, kStrides.data(), kPaddings.data(), 0.0f),
        squeeze1,
        squeeze1,
        unsqueeze0,
        relu,
        std::make_shared<nn::Linear>(params.denseWeight, params.denseBias),
        relu};
    for (const PPG2MelRecurrentParams& r : params.recurrentModules) {
        chain.push_back(std::make_shared<PPG2MelRecurrentModule>(r));
    }
    for (const PPG2MelFeedForwardParams& f : params.feedForwardModules) {
        chain.push_back(std::make_shared<PPG2MelFeedForwardModule>(f));
    }
    chain.push_back(std::make_shared<nn::Linear>(params.lastLinearWeight, params.lastLinearBias));
    if (params.hasPostNorm) {
        chain.push_back(std::make_shared<nn::LayerNorm>(params.postNormWeight, params.postNormBias));
    }
    layers = std::make_shared<nn::Sequential>(std::move(chain));
}

BLAS::Tensor PPG2MelParallelModel::forward(const BLAS::Tensor& input) {
    return layers->forward(BLAS::Tensor(input));
}

BLAS::Tensor PPG2MelParallelModel::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

}  // namespace NIVRA::INFER::PPG2Mel
