#pragma once
// Layer normalisation over the trailing dimensions that the weight's shape names:
// each row of the weight's element count is normalised to zero mean and unit
// variance, then scaled by the weight and shifted by the bias.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class LayerNorm : public Layer {
public:
    // Weight and bias must have identical shapes; else VmsException.
    LayerNorm(const BLAS::Tensor* weight, const BLAS::Tensor* bias);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    const BLAS::Tensor* weight;
    const BLAS::Tensor* bias;
};

}  // namespace NIVRA::nn
