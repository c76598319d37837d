#pragma once
// x times its logistic function, in place.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Swish : public Layer {
public:
    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;
};

}  // namespace NIVRA::nn
