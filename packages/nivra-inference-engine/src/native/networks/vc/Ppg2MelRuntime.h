#pragma once
// Runtime of the "PPG2MEL_1.0.0" and "PPG2PPG_1.0.0" posteriorgram decoders: its parameter record, read from the
// weights without copying them, and the graph built from it.
//
// Threading: the graph keeps the streaming history, which every network over this
// runtime advances; callers serialise their runs.
#include "native/networks/vc/PPG2MelParallelModel.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::PPG2Mel {

class Ppg2MelRuntime : public IExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error "ERROR DATA With Key: " + key + "doesn't
    // exists"; the graph's own refusals pass out.
    explicit Ppg2MelRuntime(const Weight& weights);
    ~Ppg2MelRuntime() override;

    // The graph on the input; the input is left as it is.
    BLAS::Tensor run(const BLAS::Tensor& input);

private:
    PPG2MelParallelModelParams params;
    PPG2MelParallelModel graph;
};

}  // namespace NIVRA::INFER::PPG2Mel
