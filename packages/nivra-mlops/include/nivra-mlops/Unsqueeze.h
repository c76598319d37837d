#pragma once
// Inserts a dimension of extent 1 before the position; the data is not touched.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include <cstddef>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Unsqueeze : public Layer {
public:
    explicit Unsqueeze(std::size_t dim);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    std::size_t dim;
};

}  // namespace NIVRA::nn
