#pragma once
// The "PPG2WAV_1.0.0" HiFiGAN vocoder: one feature frame {1, F} in, a block of samples {O, N} out. Every infer runs the
// input tensor through the shared runtime's graph into the single output; the graph's history is shared by all networks
// over that runtime.
//
// Threading: one caller at a time, and the networks of one runtime are not run at
// the same time.
#include <memory>

#include "native/executable-networks/NativeTensorImplementationBase.h"
#include "native/networks/vc/HifiganVocoderRuntime.h"

namespace NIVRA::INFER {

class NativeHifiganVocoderImplementation : public NativeTensorImplementationBase {
public:
    // An empty runtime is reported through handleAssert (VmsAssertException).
    explicit NativeHifiganVocoderImplementation(std::shared_ptr<Hifigan::HifiganVocoderRuntime> hifiganVocoderRuntime);
    ~NativeHifiganVocoderImplementation() override;

    void infer() override;

private:
    std::shared_ptr<Hifigan::HifiganVocoderRuntime> runtime;
};

}  // namespace NIVRA::INFER
