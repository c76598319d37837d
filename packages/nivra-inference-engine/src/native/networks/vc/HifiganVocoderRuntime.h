#pragma once
// Runtime of the "PPG2WAV_1.0.0" HiFiGAN vocoder: its parameter record, read from the weights without copying them, and
// the graph built from it.
//
// Threading: the graph keeps the streaming history, which every network over this
// runtime advances; callers serialise their runs.
#include "native/networks/vc/HifiganNet.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::Hifigan {

class HifiganVocoderRuntime : public IExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error "ERROR DATA With Key: " + key + "doesn't
    // exists"; the graph's own refusals pass out.
    explicit HifiganVocoderRuntime(const Weight& weights);
    ~HifiganVocoderRuntime() override;

    // The graph on the input; the input is left as it is.
    BLAS::Tensor run(const BLAS::Tensor& input);

private:
    HifiganNetParams params;
    HifiganNet graph;
};

}  // namespace NIVRA::INFER::Hifigan
