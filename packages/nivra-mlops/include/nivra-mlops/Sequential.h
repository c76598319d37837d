#pragma once
// A chain of layers run in order, each on the previous one's result. The tensor is
// handed on by move, so layers that compute in place share one buffer.
#include <memory>
#include <vector>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Sequential : public Layer {
public:
    explicit Sequential(std::vector<std::shared_ptr<Layer>> layers);

    // Runs the chain on a copy of the input.
    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    // Runs the chain on the argument itself.
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    std::vector<std::shared_ptr<Layer>> layers;
};

}  // namespace NIVRA::nn
