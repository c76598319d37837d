#pragma once
// Removes the dimension when its extent is 1; the data is not touched.
//
// The const form works on a copy; the rvalue form works on the argument's buffer and
// returns it.
#include <cstddef>

#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

class Squeeze : public Layer {
public:
    explicit Squeeze(std::size_t dim);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

protected:
    std::size_t dim;
};

}  // namespace NIVRA::nn
