#include "native/networks/GruSepDenseWeights.h"

#include <string>

namespace NIVRA::INFER::GRU {

namespace {

using FloatVectors = std::vector<std::vector<float>>;

// The six entries of one block, in the order the files are checked in.
void readBlock(const Weight& weights, const std::string& block, GruWeights& record) {
    record.weightLinear = &requireValue<std::vector<Containers::Matrix>>(weights, "WeightLinears" + block);
    record.biasLinear = &requireValue<FloatVectors>(weights, "BiasLinears" + block);
    record.weightNonLinear = &requireValue<std::vector<Containers::Matrix>>(weights, "WeightNonLinears" + block);
    record.biasNonLinear = &requireValue<FloatVectors>(weights, "BiasNonLinears" + block);
    record.weightGru = &requireValue<Containers::Matrix>(weights, "WeightGRUs" + block);
    record.biasGru = &requireValue<std::vector<float>>(weights, "BiasGRUs" + block);
}

}  // namespace

GruSepDenseWeights::GruSepDenseWeights(const Weight& weights) {
    readBlock(weights, "1", block1);
    readBlock(weights, "2", block2);
    biasLinearNorm = &requireValue<FloatVectors>(weights, "BiasLinearNorm");
    biasNonLinearNorm = &requireValue<FloatVectors>(weights, "BiasNonLinearNorm");
    gainLinearNorm = &requireValue<FloatVectors>(weights, "GainLinearNorm");
    gainNonLinearNorm = &requireValue<FloatVectors>(weights, "GainNonLinearNorm");
    weightGruReset1 = &requireValue<Containers::Matrix>(weights, "WeightGRU_resets1");
    biasGruReset1 = &requireValue<std::vector<float>>(weights, "BiasGRU_resets1");
    weightGruReset2 = &requireValue<Containers::Matrix>(weights, "WeightGRU_resets2");
    biasGruReset2 = &requireValue<std::vector<float>>(weights, "BiasGRU_resets2");
    weightLast = &requireValue<Containers::Matrix>(weights, "Wlast");
    biasLast = &requireValue<std::vector<float>>(weights, "Blast");
}

}  // namespace NIVRA::INFER::GRU
