#pragma once
// Batch normalisation with stored statistics over an {N, C} tensor, channels along
// the last dimension: (x - runningMean) / sqrt(runningVar + 1e-5) * weight + bias.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class BatchNorm1D : public Layer {
public:
    // All four 1-D with the weight's length; else VmsException.
    BatchNorm1D(const BLAS::Tensor* weight, const BLAS::Tensor* bias, const BLAS::Tensor* runningMean,
                const BLAS::Tensor* runningVar);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    const BLAS::Tensor* weight;
    const BLAS::Tensor* bias;
    const BLAS::Tensor* runningMean;
    const BLAS::Tensor* runningVar;
};

}  // namespace NIVRA::nn
