#pragma once
// Linear projection: weights {out, in} times the input plus the bias. A 1-D input
// {in} gives {out}, a 2-D input {1, in} gives {1, out}.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Linear : public Layer {
public:
    // Weights 2-D; bias empty, or 1-D with one entry per weight row; else VmsException.
    Linear(const BLAS::Tensor* weights, const BLAS::Tensor* bias);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* weights;
    const BLAS::Tensor* bias;
};

}  // namespace NIVRA::nn
