#pragma once
// Runtime of the "VAD_0.0.1" voice-activity networks: the GRU cell and residual
// stack of the "0.0.5" design, ending in one plain linear layer whose single value,
// the voice-activity score, is left in the input vector (not squashed, and the
// output vector is not touched).
//
// With L linear matrices there are L - 1 residual layers (linear i with non-linear
// i), and linear matrix L - 1 is the output layer. The state size is the row count of
// the last non-linear matrix and must equal the first layer's output width.
//
// Threading: see GruExecutableNetworkRuntime.
#include <memory>
#include <vector>

#include "native/networks/GruExecutableNetworkRuntime.h"
#include "native/networks/GruWeights.h"
#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace NIVRA::INFER::GRU {

class GruModifyVadExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    // Refuses, with the "wrong weights' sizes." assertion, weight sets that run could
    // not serve: no non-linear matrix, more than one non-linear matrix beyond the
    // linear ones, no linear matrix, or fewer than L - 1 non-linear matrices.
    explicit GruModifyVadExecutableNetworkRuntime(const Weight& weights);
    ~GruModifyVadExecutableNetworkRuntime() override;

    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const override;

private:
    GruWeights weights;
    LayerList linearLayers;
    LayerList nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> updateGate;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace NIVRA::INFER::GRU
