#include "nivra-mlops/mlExt/SigmoidExt.h"

namespace NIVRA::nn {

void SigmoidExt::forward(const std::vector<float>& input, std::vector<float>& output) const {
    output.resize(input.size());
    op->blas->affectVectorBySigmoid(input, output);
}

}  // namespace NIVRA::nn
