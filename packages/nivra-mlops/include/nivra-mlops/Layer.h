#pragma once
// The base of every tensor layer and module of the native networks.
//
// A layer holds its parameters by pointer to tensors that the caller owns (the
// network's weight store), which must outlive it. The layers of this package keep
// no mutable state, so one may serve several calls one after the other; layers
// derived elsewhere may keep state (streaming history) and then serve one caller at
// a time.
//
// Threading: none inside; a layer is not synchronised.
#include "nivra-blas/Tensor.h"

namespace NIVRA::nn {

class Layer {
public:
    virtual ~Layer();

    // The input is left as it is.
    virtual BLAS::Tensor forward(const BLAS::Tensor& input) = 0;
    // By default the const form on the argument, which is not consumed. Layers that
    // compute in place work on the argument's buffer and return it, so a chain of
    // them runs through one buffer.
    virtual BLAS::Tensor forward(BLAS::Tensor&& input);
};

}  // namespace NIVRA::nn
