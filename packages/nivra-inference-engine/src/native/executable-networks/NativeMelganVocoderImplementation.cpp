#include "native/executable-networks/NativeMelganVocoderImplementation.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER {

NativeMelganVocoderImplementation::NativeMelganVocoderImplementation(
    std::shared_ptr<VocoderMelgan::MelganVocoderRuntime> melganVocoderRuntime)
    : NativeTensorImplementationBase(1), runtime(std::move(melganVocoderRuntime)) {
    if (!runtime) {
        COMMON::handleAssert(
            "NativeMelganVocoderImplementation::NativeMelganVocoderImplementation: melganVocoderRuntime is nullptr",
            "src/native/src/executable-networks/src/vocoder/melgan/nivra_native_impl_melgan_vocoder", 24,
            "NativeMelganVocoderImplementation");
    }
}

NativeMelganVocoderImplementation::~NativeMelganVocoderImplementation() = default;

void NativeMelganVocoderImplementation::infer() {
    m_outputs[0] = runtime->run(m_input);
}

}  // namespace NIVRA::INFER
