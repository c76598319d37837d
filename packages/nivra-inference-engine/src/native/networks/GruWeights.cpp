#include "native/networks/GruWeights.h"

#include "native/networks/GruExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

GruWeights::GruWeights()
    : weightLinear(&emptyMatrixList),
      biasLinear(&emptyBiasList),
      weightNonLinear(&emptyMatrixList),
      biasNonLinear(&emptyBiasList),
      weightGru(&emptyMatrix),
      biasGru(&emptyVector) {}

GruWeights::GruWeights(const Weight& weights) : GruWeights() {
    weightLinear = valueOr(weights, "WeightLinear", &emptyMatrixList);
    biasLinear = valueOr(weights, "BaesLinear", &emptyBiasList);
    weightNonLinear = valueOr(weights, "WeightNonLinear", &emptyMatrixList);
    biasNonLinear = valueOr(weights, "BaesNonLinear", &emptyBiasList);
    weightGru = valueOr(weights, "WeightGRU", &emptyMatrix);
    biasGru = valueOr(weights, "BaesGRU", &emptyVector);
}

GruWeights::~GruWeights() = default;

}  // namespace NIVRA::INFER::GRU
