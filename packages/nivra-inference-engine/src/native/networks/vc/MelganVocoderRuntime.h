#pragma once
// Runtime of the "Vocoder_1.0.0" MelGAN vocoder: its parameter record, read from the weights without copying them, and
// the graph built from it.
//
// Threading: the graph keeps the streaming history, which every network over this
// runtime advances; callers serialise their runs.
#include "native/networks/vc/VocoderMelganNet.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::VocoderMelgan {

class MelganVocoderRuntime : public IExecutableNetworkRuntime {
public:
    // Missing keys throw std::logic_error "ERROR DATA With Key: " + key + "doesn't
    // exists"; the graph's own refusals pass out.
    explicit MelganVocoderRuntime(const Weight& weights);
    ~MelganVocoderRuntime() override;

    // The graph on the input; the input is left as it is.
    BLAS::Tensor run(const BLAS::Tensor& input);

private:
    VocoderMelganNetParams params;
    VocoderMelganNet graph;
};

}  // namespace NIVRA::INFER::VocoderMelgan
