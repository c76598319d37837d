#include "native/networks/GruNormWeights.h"

#include "native/networks/GruExecutableNetworkRuntime.h"

namespace NIVRA::INFER::GRU {

GruNormWeights::GruNormWeights(const Weight& weights)
    : GruWeights(weights),
      biasLinearNorm(valueOr(weights, "BiasLinearNorm", &emptyBiasList)),
      biasNonLinearNorm(valueOr(weights, "BiasNonLinearNorm", &emptyBiasList)),
      gainLinearNorm(valueOr(weights, "GainLinearNorm", &emptyBiasList)),
      gainNonLinearNorm(valueOr(weights, "GainNonLinearNorm", &emptyBiasList)),
      weightGruReset(valueOr(weights, "WeightGRU_reset", &emptyMatrix)),
      biasGruReset(valueOr(weights, "BiasGRU_reset", &emptyVector)) {}

GruNormWeights::~GruNormWeights() = default;

}  // namespace NIVRA::INFER::GRU
