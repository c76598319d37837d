#pragma once
// Gated linear unit: the first half along dimension 0 times the logistic function of
// the second half. The result keeps the first half only.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Glu : public Layer {
public:
    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;
};

}  // namespace NIVRA::nn
