#pragma once
// The "Vocoder_1.0.0" MelGAN vocoder: one mel frame {1, F} in, a block of samples {O, N} out. Every infer runs the
// input tensor through the shared runtime's graph into the single output; the graph's history is shared by all networks
// over that runtime.
//
// Threading: one caller at a time, and the networks of one runtime are not run at
// the same time.
#include <memory>

#include "native/executable-networks/NativeTensorImplementationBase.h"
#include "native/networks/vc/MelganVocoderRuntime.h"

namespace NIVRA::INFER {

class NativeMelganVocoderImplementation : public NativeTensorImplementationBase {
public:
    // An empty runtime is reported through handleAssert (VmsAssertException).
    explicit NativeMelganVocoderImplementation(
        std::shared_ptr<VocoderMelgan::MelganVocoderRuntime> melganVocoderRuntime);
    ~NativeMelganVocoderImplementation() override;

    void infer() override;

private:
    std::shared_ptr<VocoderMelgan::MelganVocoderRuntime> runtime;
};

}  // namespace NIVRA::INFER
