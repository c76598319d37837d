/*
 * Resolves four required weight entries to pointers without copying them, so the store behind the
 * Weight must outlive this struct and the layers built from it.
 */
#include "native/networks/GruMiniWeights.h"

namespace NIVRA::INFER::GRU::MINI {

GruMiniWeights::GruMiniWeights(const Weight& weights)
    : weightLinear(&requireValue<std::vector<BLAS::Tensor>>(weights, "WeightLinear")),
      biasLinear(&requireValue<std::vector<BLAS::Tensor>>(weights, "BaesLinear")),
      weightGru(&requireValue<BLAS::Tensor>(weights, "WeightGRU")),
      biasGru(&requireValue<BLAS::Tensor>(weights, "BaesGRU")) {}

}  // namespace NIVRA::INFER::GRU::MINI
