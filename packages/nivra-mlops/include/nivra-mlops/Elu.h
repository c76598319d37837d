#pragma once
// Exponential linear unit, x > 0 ? x : alpha * (exp(x) - 1), in place.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Elu : public Layer {
public:
    explicit Elu(float alpha);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    float alpha;
};

}  // namespace NIVRA::nn
