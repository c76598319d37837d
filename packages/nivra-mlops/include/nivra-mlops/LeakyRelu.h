#pragma once
// x > 0 ? x : x * negativeSlope, in place.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class LeakyRelu : public Layer {
public:
    explicit LeakyRelu(float negativeSlope);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    float negativeSlope;
};

}  // namespace NIVRA::nn
