#pragma once
// Runtime of the "PNC_0.0.1" networks: the weights and the recurrent step built from
// them, shared by every network of one model.
//
// Threading: immutable after construction; run writes only the tensor it is given,
// so networks over one runtime may run at once.
#include <cstddef>

#include "native/networks/GruMiniModule.h"
#include "native/networks/GruMiniWeights.h"
#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::GRU::MINI {

class GruMiniExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error; the tensor layers refuse wrong ranks and
    // shapes. Refuses, with the "wrong weights' sizes." assertion, weight lists that
    // do not hold exactly four entries each (the step runs four layers, and the state
    // and output sizes are read from the last one) and a state wider than the input.
    explicit GruMiniExecutableNetworkRuntime(const Weight& weights);
    ~GruMiniExecutableNetworkRuntime() override;

    // State plus features per step: the update gate's input width.
    std::size_t getInputSize() const;
    std::size_t getOutputSize() const;
    std::size_t getStateSize() const;

    // One step on the network's input tensor (state first): the state part is
    // advanced in place, and the head's output is returned.
    BLAS::Tensor run(BLAS::Tensor& input) const;

private:
    // Checks the list lengths before the module reads entries 0 to 3.
    static const GruMiniWeights& checked(const GruMiniWeights& weights);

    GruMiniWeights weights;
    // forward is not const on the layer interface, though the step changes nothing in
    // the module.
    mutable GruMiniModule module;
    std::size_t stateSize;
};

}  // namespace NIVRA::INFER::GRU::MINI
