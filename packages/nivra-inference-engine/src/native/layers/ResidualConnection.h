#pragma once
// x + layer(x): the wrapped layer must keep the shape of its input.
//
// Threading: as the wrapped layer.
#include <memory>

#include "nivra-blas/NivraBlas.h"
#include "nivra-mlops/Layer.h"

namespace NIVRA::INFER {

class ResidualConnection : public nn::Layer {
public:
    // A null layer is refused ("ResidualConnection: layer is nullptr").
    explicit ResidualConnection(std::shared_ptr<nn::Layer> layer);

    using nn::Layer::forward;
    // "ResidualConnection: input shape and output shape are not equal" when the layer
    // changed the shape.
    BLAS::Tensor forward(const BLAS::Tensor& input) override;

private:
    std::shared_ptr<nn::Layer> layer;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

}  // namespace NIVRA::INFER
