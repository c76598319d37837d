#pragma once
// The weight entries of the "0.0.7" networks, every one of them required: each dense
// map is a pair of blocks applied one after the other, block 1 then block 2. Block
// keys are the base names followed by "1" or "2" (WeightLinears1, BiasGRUs2, ...).
//
// Threading: immutable after construction.
#include <vector>

#include "native/networks/GruWeights.h"
#include "nivra-common/Matrix.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::GRU {

struct GruSepDenseWeights {
    // Reads the entries in field order; a missing or mistyped key throws
    // std::logic_error naming the first such key.
    explicit GruSepDenseWeights(const Weight& weights);
    GruSepDenseWeights(const GruSepDenseWeights&) = delete;
    GruSepDenseWeights& operator=(const GruSepDenseWeights&) = delete;

    GruWeights block1;
    GruWeights block2;
    const std::vector<std::vector<float>>* biasLinearNorm = nullptr;
    const std::vector<std::vector<float>>* biasNonLinearNorm = nullptr;
    const std::vector<std::vector<float>>* gainLinearNorm = nullptr;
    const std::vector<std::vector<float>>* gainNonLinearNorm = nullptr;
    const Containers::Matrix* weightGruReset1 = nullptr;
    const std::vector<float>* biasGruReset1 = nullptr;
    const Containers::Matrix* weightGruReset2 = nullptr;
    const std::vector<float>* biasGruReset2 = nullptr;
    // The output layer: the final activation's width as rows, the output count as
    // columns.
    const Containers::Matrix* weightLast = nullptr;
    const std::vector<float>* biasLast = nullptr;
};

}  // namespace NIVRA::INFER::GRU
