#pragma once
// Runtime of the "0.0.7" noise-cancellation networks: the layer-normalised GRU design
// (update and reset gates, normalised residual layers, the state keeping its old
// value where the update gate is open) with every dense map split into two dense
// layers applied one after the other without an activation between them. Every
// non-linear matrix forms a normalised residual layer, and a separate last layer
// ("Wlast", "Blast") with a sigmoid gives the output.
//
// With N block-1 non-linear matrices there are N residual layers; layer i uses
// matrix i of both blocks on both branches and entry i of each norm list. The state
// size is the row count of "Wlast" and must equal the first layer's output width.
//
// Threading: see GruExecutableNetworkRuntime.
#include <memory>
#include <vector>

#include "native/networks/GruExecutableNetworkRuntime.h"
#include "native/networks/GruSepDenseWeights.h"
#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace NIVRA::INFER::GRU {

class GruSepDenseExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error. Refuses, with the "wrong weights' sizes."
    // assertion, weight sets that run could not serve: no block-1 non-linear matrix,
    // or fewer than N block-1 linear, block-2 linear or non-linear matrices or norm
    // entries.
    explicit GruSepDenseExecutableNetworkRuntime(const Weight& weights);
    ~GruSepDenseExecutableNetworkRuntime() override;

    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const override;

private:
    // out = (u * W1 + b1) * W2 + b2.
    void twiceDense(const nn::MlExtLayer& first, const nn::MlExtLayer& second, const std::vector<float>& u,
                    std::vector<float>& out) const;

    GruSepDenseWeights weights;
    LayerList linearLayers1;
    LayerList nonLinearLayers1;
    std::shared_ptr<nn::MlExtLayer> updateGate1;
    LayerList linearLayers2;
    LayerList nonLinearLayers2;
    std::shared_ptr<nn::MlExtLayer> updateGate2;
    std::shared_ptr<nn::MlExtLayer> resetGate1;
    std::shared_ptr<nn::MlExtLayer> resetGate2;
    std::shared_ptr<nn::MlExtLayer> lastLayer;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace NIVRA::INFER::GRU
