/*
 * Virtual dispatch sends an rvalue call to the derived const overload.
 */
#include "nivra-mlops/Layer.h"

namespace NIVRA::nn {

Layer::~Layer() = default;

BLAS::Tensor Layer::forward(BLAS::Tensor&& input) {
    return forward(static_cast<const BLAS::Tensor&>(input));
}

}  // namespace NIVRA::nn
