#pragma once
// The PPG-to-mel network: one posteriorgram frame per call becomes one output frame
// (a mel frame, or a posteriorgram for the PPG-to-PPG weights). A causal convolution
// over time that spans the whole feature axis, a dense layer, gated recurrent
// modules whose state carries over from call to call, two-branch feed-forward
// modules, an output linear layer and, when both of its tensors exist, a closing
// layer normalisation. Every recurrent and feed-forward module adds a linear branch
// (linear, layer norm) to a non-linear one (linear, layer norm, ReLU).
//
// Widths are the extents of the weight tensors, which the weight store owns and
// which must outlive the graph.
//
// Input {1, F}; output {1, M}.
//
// Threading: forward changes the states and the history; one caller at a time.
#include <memory>
#include <vector>

#include "nivra-blas/NivraBlas.h"
#include "nivra-mlops/Linear.h"
#include "nivra-mlops/Sequential.h"
#include "nivra-mlops/Sigmoid.h"

namespace NIVRA::INFER::PPG2Mel {

struct PPG2MelRecurrentParams {
    const BLAS::Tensor* gfWeight = nullptr;
    const BLAS::Tensor* gfBias = nullptr;
    const BLAS::Tensor* grWeight = nullptr;
    const BLAS::Tensor* grBias = nullptr;
    const BLAS::Tensor* linearWeight = nullptr;
    const BLAS::Tensor* linearBias = nullptr;
    const BLAS::Tensor* nonlinearWeight = nullptr;
    const BLAS::Tensor* nonlinearBias = nullptr;
    const BLAS::Tensor* linearLnWeight = nullptr;
    const BLAS::Tensor* linearLnBias = nullptr;
    const BLAS::Tensor* nonlinearLnWeight = nullptr;
    const BLAS::Tensor* nonlinearLnBias = nullptr;
};

struct PPG2MelFeedForwardParams {
    const BLAS::Tensor* linearWeight = nullptr;
    const BLAS::Tensor* linearBias = nullptr;
    const BLAS::Tensor* linearLnWeight = nullptr;
    const BLAS::Tensor* linearLnBias = nullptr;
    const BLAS::Tensor* nonlinearWeight = nullptr;
    const BLAS::Tensor* nonlinearBias = nullptr;
    const BLAS::Tensor* nonlinearLnWeight = nullptr;
    const BLAS::Tensor* nonlinearLnBias = nullptr;
};

struct PPG2MelParallelModelParams {
    const BLAS::Tensor* convWeight = nullptr;
    const BLAS::Tensor* convBias = nullptr;
    const BLAS::Tensor* denseWeight = nullptr;
    const BLAS::Tensor* denseBias = nullptr;
    const BLAS::Tensor* lastLinearWeight = nullptr;
    const BLAS::Tensor* lastLinearBias = nullptr;
    std::vector<PPG2MelRecurrentParams> recurrentModules;
    std::vector<PPG2MelFeedForwardParams> feedForwardModules;
    const BLAS::Tensor* postNormWeight = nullptr;
    const BLAS::Tensor* postNormBias = nullptr;
    bool hasPostNorm = false;
};

// linear branch + non-linear branch.
class PPG2MelFeedForwardModule : public nn::Layer {
public:
    explicit PPG2MelFeedForwardModule(PPG2MelFeedForwardParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> linearBranch;
    std::shared_ptr<nn::Sequential> nonlinearBranch;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

// A gated recurrent module: f and r gates over [x, state], candidate n from the two
// branches over [x, r * state], state = f * state + (1 - f) * n. The state starts at
// zero.
class PPG2MelRecurrentModule : public nn::Layer {
public:
    explicit PPG2MelRecurrentModule(PPG2MelRecurrentParams params);

    using nn::Layer::forward;
    // Input {1, D_in}: anything else, wider or narrower inputs included, is refused
    // with VmsException "PPG2MelRecurrentModule: Invalid input shape.".
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    std::shared_ptr<nn::Linear> gf;
    std::shared_ptr<nn::Linear> gr;
    std::shared_ptr<nn::Sequential> linearBranch;
    std::shared_ptr<nn::Sequential> nonlinearBranch;
    std::shared_ptr<nn::Sigmoid> sigmoid;
    BLAS::Tensor gateInput;
    BLAS::Tensor state;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

class PPG2MelParallelModel : public nn::Layer {
public:
    // Refuses weights whose widths do not chain (VmsInvalidParameterException).
    explicit PPG2MelParallelModel(PPG2MelParallelModelParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

}  // namespace NIVRA::INFER::PPG2Mel
