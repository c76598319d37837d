#pragma once
// The recurrent weight entries plus the per-layer normalisation gains and shifts and
// the reset gate. Optional like the base entries: the norm lists fall back to the
// empty bias list, the reset gate to the 0 x 0 matrix and the empty vector.
//
// Threading: immutable after construction.
#include <vector>

#include "native/networks/GruWeights.h"

namespace NIVRA::INFER::GRU {

struct GruNormWeights : GruWeights {
    // Reads the base entries, then "BiasLinearNorm", "BiasNonLinearNorm",
    // "GainLinearNorm", "GainNonLinearNorm", "WeightGRU_reset" and "BiasGRU_reset".
    explicit GruNormWeights(const Weight& weights);
    ~GruNormWeights() override;

    // Per layer, one entry as long as that layer's output.
    const std::vector<std::vector<float>>* biasLinearNorm;
    const std::vector<std::vector<float>>* biasNonLinearNorm;
    const std::vector<std::vector<float>>* gainLinearNorm;
    const std::vector<std::vector<float>>* gainNonLinearNorm;
    // Reset gate: rows = state size + input size.
    const Containers::Matrix* weightGruReset;
    const std::vector<float>* biasGruReset;
};

}  // namespace NIVRA::INFER::GRU
