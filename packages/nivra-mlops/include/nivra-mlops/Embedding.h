#pragma once
// Embedding lookup: every input value, a token index held as a float, selects a row
// of the weights {rows, D}; the output has the input's shape followed by D.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Embedding : public Layer {
public:
    // Weights 2-D; else VmsException.
    explicit Embedding(const BLAS::Tensor* weights);

    using Layer::forward;
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

protected:
    const BLAS::Tensor* weights;
};

}  // namespace NIVRA::nn
