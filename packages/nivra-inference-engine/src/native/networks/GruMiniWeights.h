#pragma once
// The weight entries of the "PNC_0.0.1" networks, all required, as tensors of the
// tensor layers (rows = outputs, columns = inputs). With H the state size, I the
// features per step, H1 the head's hidden width and O the output count:
// "WeightLinear" holds the candidate [H, H + I] and the head layers [H1, H], [H, H1],
// [O, H]; "BaesLinear" their biases; "WeightGRU" [H, H + I] and "BaesGRU" [H] are the
// update gate.
//
// Threading: immutable after construction.
#include <vector>

#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::GRU::MINI {

struct GruMiniWeights {
    // Reads "WeightLinear", "BaesLinear", "WeightGRU", "BaesGRU" in that order; a
    // missing or mistyped key throws std::logic_error naming the first such key.
    explicit GruMiniWeights(const Weight& weights);

    const std::vector<BLAS::Tensor>* weightLinear = nullptr;
    const std::vector<BLAS::Tensor>* biasLinear = nullptr;
    const BLAS::Tensor* weightGru = nullptr;
    const BLAS::Tensor* biasGru = nullptr;
};

}  // namespace NIVRA::INFER::GRU::MINI
