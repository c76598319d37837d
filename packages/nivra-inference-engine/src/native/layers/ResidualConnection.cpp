/*
 * Adds a wrapped layer's output to the input that produced it, so the layer learns only a
 * correction on top of the identity.
 */
#include "native/layers/ResidualConnection.h"

#include <utility>

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {
constexpr const char* kSource = "nivra_native_layer_residual_connection";
}

ResidualConnection::ResidualConnection(std::shared_ptr<nn::Layer> layer)
    : layer(std::move(layer)), blas(BLAS::NivraBlas::create()) {
    if (!this->layer) {
        throw COMMON::VmsException("ResidualConnection: layer is nullptr", kSource, __LINE__, "ResidualConnection");
    }
}

BLAS::Tensor ResidualConnection::forward(const BLAS::Tensor& input) {
    BLAS::Tensor output = layer->forward(input);
    // Compared before the element-by-element sum: an {8, 1} input whose layer returns {4, 1}
    // throws here, with nothing added.
    if (output.getShape() != input.getShape()) {
        throw COMMON::VmsException("ResidualConnection: input shape and output shape are not equal", kSource, __LINE__,
                                   "forward");
    }
    blas->tensorPlusTensor(output, input, output);
    return output;
}

}  // namespace NIVRA::INFER
