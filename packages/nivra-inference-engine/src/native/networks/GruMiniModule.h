#pragma once
// The recurrent step of the "PNC_0.0.1" networks: one GRU cell with an update gate
// and no reset gate, and a three-layer head over the candidate. The input tensor
// holds the state (its first H values) followed by the step's features; the step
// writes the new state over the first H values in place and returns the head's
// output.
//
// Threading: immutable after construction; forward writes only the tensor it is
// given and new tensors, so concurrent calls with different tensors are safe.
#include <cstddef>
#include <memory>
#include <vector>

#include "native/networks/GruMiniWeights.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-mlops/Layer.h"
#include "nivra-mlops/Sequential.h"

namespace NIVRA::INFER::GRU::MINI {

class GruMiniModule : public nn::Layer {
public:
    // The weight lists must hold four entries each (the runtime checks); the tensor
    // layers check ranks and shapes.
    explicit GruMiniModule(const GruMiniWeights& weights);
    ~GruMiniModule() override;

    // Not a step: returns an empty tensor.
    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    // The step. The argument is neither moved from nor replaced: its first H values
    // receive the new state, and the head's output comes back as a new tensor.
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

    std::size_t getStateSize() const { return stateShape[0]; }

private:
    std::shared_ptr<BLAS::NivraBlas> blas;
    std::shared_ptr<nn::Sequential> gate;
    std::shared_ptr<nn::Sequential> candidate;
    std::shared_ptr<nn::Sequential> head;
    std::vector<std::size_t> stateShape;
};

}  // namespace NIVRA::INFER::GRU::MINI
