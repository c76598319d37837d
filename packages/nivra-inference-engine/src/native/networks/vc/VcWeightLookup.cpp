#include "native/networks/vc/VcWeightLookup.h"

namespace NIVRA::INFER {

const BLAS::Tensor* requireTensor(const Weight& weights, const std::string& key) {
    return &requireValue<BLAS::Tensor>(weights, key);
}

bool hasTensor(const Weight& weights, const std::string& key) {
    const auto tensor = weights.getValue<BLAS::Tensor>(key);
    return tensor && tensor->size() != 0;
}

std::size_t countBlocks(const Weight& weights, const std::string& probeSuffix) {
    std::size_t count = 0;
    while (hasTensor(weights, std::to_string(count) + probeSuffix)) {
        ++count;
    }
    return count;
}

}  // namespace NIVRA::INFER
