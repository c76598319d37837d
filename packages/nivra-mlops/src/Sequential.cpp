#include "nivra-mlops/Sequential.h"

#include <utility>

namespace NIVRA::nn {

Sequential::Sequential(std::vector<std::shared_ptr<Layer>> layers) : layers(std::move(layers)) {}

BLAS::Tensor Sequential::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor Sequential::forward(BLAS::Tensor&& input) {
    for (const std::shared_ptr<Layer>& entry : layers) {
        // Each layer is kept alive by its own reference for the duration of its call.
        const std::shared_ptr<Layer> layer = entry;
        input = layer->forward(std::move(input));
    }
    return std::move(input);
}

}  // namespace NIVRA::nn
