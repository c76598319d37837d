#pragma once
// Runtime of the "0.0.5" noise-cancellation networks: a GRU cell whose update gate
// moves the state toward the candidate, with no reset gate and no normalisation,
// then a stack of residual layers and a sigmoid output layer.
//
// With N non-linear matrices there are N - 1 residual layers (linear i with
// non-linear i); the first one's output is the candidate state, and non-linear
// matrix N - 1 is the output layer. The state size is the row count of the last
// linear matrix and must equal the first layer's output width.
//
// Threading: see GruExecutableNetworkRuntime.
#include <memory>
#include <vector>

#include "native/networks/GruExecutableNetworkRuntime.h"
#include "native/networks/GruNormWeights.h"
#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace NIVRA::INFER::GRU {

class GruModifyExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    // Refuses, with the "wrong weights' sizes." assertion, weight sets that run could
    // not serve: no non-linear matrix, fewer than N - 1 linear matrices, or no linear
    // matrix to take the state size from.
    explicit GruModifyExecutableNetworkRuntime(const Weight& weights);
    ~GruModifyExecutableNetworkRuntime() override;

    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const override;

private:
    // The norm and reset entries are read with the rest but not used.
    GruNormWeights weights;
    LayerList linearLayers;
    LayerList nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> updateGate;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace NIVRA::INFER::GRU
