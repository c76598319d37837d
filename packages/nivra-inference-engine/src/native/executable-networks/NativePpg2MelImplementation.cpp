#include "native/executable-networks/NativePpg2MelImplementation.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER {

NativePpg2MelImplementation::NativePpg2MelImplementation(std::shared_ptr<PPG2Mel::Ppg2MelRuntime> ppg2MelRuntime)
    : NativeTensorImplementationBase(1), runtime(std::move(ppg2MelRuntime)) {
    if (!runtime) {
        COMMON::handleAssert("NativePpg2MelImplementation::NativePpg2MelImplementation: ppg2MelRuntime is nullptr",
                             "src/native/src/executable-networks/src/ppg2mel/nivra_native_impl_ppg2mel", 23,
                             "NativePpg2MelImplementation");
    }
}

NativePpg2MelImplementation::~NativePpg2MelImplementation() = default;

void NativePpg2MelImplementation::infer() {
    m_outputs[0] = runtime->run(m_input);
}

}  // namespace NIVRA::INFER
