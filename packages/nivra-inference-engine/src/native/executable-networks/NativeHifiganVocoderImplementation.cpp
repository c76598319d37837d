#include "native/executable-networks/NativeHifiganVocoderImplementation.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER {

NativeHifiganVocoderImplementation::NativeHifiganVocoderImplementation(
    std::shared_ptr<Hifigan::HifiganVocoderRuntime> hifiganVocoderRuntime)
    : NativeTensorImplementationBase(1), runtime(std::move(hifiganVocoderRuntime)) {
    if (!runtime) {
        COMMON::handleAssert(
            "NativeHifiganVocoderImplementation::NativeHifiganVocoderImplementation: hifiganVocoderRuntime is nullptr",
            "src/native/src/executable-networks/src/vocoder/hifigan/nivra_native_impl_hifigan_vocoder", 24,
            "NativeHifiganVocoderImplementation");
    }
}

NativeHifiganVocoderImplementation::~NativeHifiganVocoderImplementation() = default;

void NativeHifiganVocoderImplementation::infer() {
    m_outputs[0] = runtime->run(m_input);
}

}  // namespace NIVRA::INFER
