#pragma once
// Runtime of the "MEL2PPG_1.0.0" mel-to-posteriorgram conformer: its parameter record, read from the weights without
// copying them, and the graph built from it.
//
// Threading: the graph keeps the streaming history, which every network over this
// runtime advances; callers serialise their runs.
#include "native/networks/vc/Mel2PPGConformerModule.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::Mel2PPG {

class Mel2PpgRuntime : public IExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error "ERROR DATA With Key: " + key + "doesn't
    // exists"; the graph's own refusals pass out.
    explicit Mel2PpgRuntime(const Weight& weights);
    ~Mel2PpgRuntime() override;

    // The graph on the input; the input is left as it is.
    BLAS::Tensor run(const BLAS::Tensor& input);

private:
    Mel2PPGConformerParams params;
    Mel2PPGConformerModule graph;
};

}  // namespace NIVRA::INFER::Mel2PPG
