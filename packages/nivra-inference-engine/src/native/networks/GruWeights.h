#pragma once
// The weight entries of the recurrent runtimes: pointers into the Weight, looked up
// once when a runtime is built. Every entry is optional: a key that is missing, or
// holds a value of another type, leaves its pointer at an empty fallback owned by
// the record, and the runtime's own checks refuse what it cannot run.
//
// The keys are spelled as the weight files spell them, "Baes" included.
//
// Threading: immutable after construction.
#include <vector>

#include "nivra-common/Matrix.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::GRU {

struct GruWeights {
    // Every pointer at its fallback.
    GruWeights();
    // Reads "WeightLinear", "BaesLinear", "WeightNonLinear", "BaesNonLinear",
    // "WeightGRU" and "BaesGRU".
    explicit GruWeights(const Weight& weights);
    // The pointers may refer to the record's own fallbacks.
    GruWeights(const GruWeights&) = delete;
    GruWeights& operator=(const GruWeights&) = delete;
    virtual ~GruWeights();

    const std::vector<Containers::Matrix>* weightLinear;
    const std::vector<std::vector<float>>* biasLinear;
    const std::vector<Containers::Matrix>* weightNonLinear;
    const std::vector<std::vector<float>>* biasNonLinear;
    // Update gate: rows = state size + input size.
    const Containers::Matrix* weightGru;
    const std::vector<float>* biasGru;

    const std::vector<Containers::Matrix> emptyMatrixList;
    const std::vector<std::vector<float>> emptyBiasList;
    const Containers::Matrix emptyMatrix;
    const std::vector<float> emptyVector;
};

}  // namespace NIVRA::INFER::GRU
