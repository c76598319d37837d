#pragma once
// The base of the layers over plain float vectors that the recurrent networks build
// their dense steps from. Each layer owns its own operator and so its own facade.
//
// Threading: immutable after construction; forward keeps no state, so concurrent
// calls on one layer are safe with separate outputs.
#include <memory>
#include <vector>

#include "nivra-mlops/mlExt/ExtOperator.h"

namespace NIVRA::nn {

class MlExtLayer {
public:
    MlExtLayer();
    virtual ~MlExtLayer();

    // Writes the result to output, resizing it.
    virtual void forward(const std::vector<float>& input, std::vector<float>& output) const = 0;

protected:
    std::shared_ptr<ExtOperator> op;
};

}  // namespace NIVRA::nn
