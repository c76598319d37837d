#pragma once
// Runtime of the "0.0.6" noise-cancellation and "VAD_0.0.2" voice-activity networks:
// a GRU cell with update and reset gates whose candidate comes from a residual layer
// normalised on both branches; the state keeps its old value where the update gate
// is open. Further normalised residual layers and a sigmoid output layer follow.
//
// With N non-linear matrices there are N - 1 normalised residual layers (linear i,
// non-linear i and entry i of each norm list); non-linear matrix N - 1 is the output
// layer. The state size is the row count of the last linear matrix and must equal
// the first layer's output width.
//
// Threading: see GruExecutableNetworkRuntime.
#include <memory>
#include <vector>

#include "native/networks/GruExecutableNetworkRuntime.h"
#include "native/networks/GruNormWeights.h"
#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace NIVRA::INFER::GRU {

class GruLayerNormExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    // Refuses, with the "wrong weights' sizes." assertion, weight sets that run could
    // not serve: no non-linear matrix, fewer than N - 1 linear matrices, no linear
    // matrix to take the state size from, or a norm list with fewer than N - 1
    // entries.
    explicit GruLayerNormExecutableNetworkRuntime(const Weight& weights);
    ~GruLayerNormExecutableNetworkRuntime() override;

    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const override;

private:
    GruNormWeights weights;
    LayerList linearLayers;
    LayerList nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> updateGate;
    std::shared_ptr<nn::MlExtLayer> resetGate;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace NIVRA::INFER::GRU
