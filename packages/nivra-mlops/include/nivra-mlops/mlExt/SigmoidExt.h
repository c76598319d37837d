#pragma once
// Logistic function 1 / (1 + exp(-x)) element by element over a float vector.
#include "nivra-mlops/mlExt/MlExtLayer.h"

namespace NIVRA::nn {

class SigmoidExt : public MlExtLayer {
public:
    // The output takes the input's length. An empty input throws the facade's
    // VmsInvalidParameterException.
    void forward(const std::vector<float>& input, std::vector<float>& output) const override;
};

}  // namespace NIVRA::nn
