#include "native/executable-networks/NativeMel2PpgImplementation.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER {

NativeMel2PpgImplementation::NativeMel2PpgImplementation(std::shared_ptr<Mel2PPG::Mel2PpgRuntime> mel2PpgRuntime)
    : NativeTensorImplementationBase(1), runtime(std::move(mel2PpgRuntime)) {
    if (!runtime) {
        COMMON::handleAssert("NativeMel2PpgImplementation::NativeMel2PpgImplementation: mel2PpgRuntime is nullptr",
                             "src/native/src/executable-networks/src/mel2ppg/nivra_native_impl_mel2ppg", 23,
                             "NativeMel2PpgImplementation");
    }
}

NativeMel2PpgImplementation::~NativeMel2PpgImplementation() = default;

void NativeMel2PpgImplementation::infer() {
    m_outputs[0] = runtime->run(m_input);
}

}  // namespace NIVRA::INFER
