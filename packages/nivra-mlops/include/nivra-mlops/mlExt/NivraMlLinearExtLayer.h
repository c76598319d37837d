#pragma once
// Dense layer over float vectors: output = input (one row) times weights plus bias,
// with the weight matrix's rows the input size and its columns the output size. The
// matrix and the bias belong to the caller (the network's weights) and must outlive
// the layer.
#include <vector>

#include "nivra-common/Matrix.h"
#include "nivra-mlops/mlExt/MlExtLayer.h"

namespace NIVRA::nn {

class NivraMlLinearExtLayer : public MlExtLayer {
public:
    // The bias must have one entry per matrix column; else the assert path
    // (VmsAssertException after the dump).
    NivraMlLinearExtLayer(const Containers::Matrix* weights, const std::vector<float>* bias);

    // The input must have one entry per matrix row, and at least one; else the assert
    // path. The output takes the column count.
    void forward(const std::vector<float>& input, std::vector<float>& output) const override;

protected:
    const Containers::Matrix* weights;
    const std::vector<float>* bias;
};

}  // namespace NIVRA::nn
