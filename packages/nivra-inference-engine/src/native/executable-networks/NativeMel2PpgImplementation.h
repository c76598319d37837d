#pragma once
// The "MEL2PPG_1.0.0" network: two mel frames {2, F} in, one posteriorgram frame {1, D} out. Every infer runs the input
// tensor through the shared runtime's graph into the single output; the graph's
// history is shared by all networks over that runtime.
//
// Threading: one caller at a time, and the networks of one runtime are not run at
// the same time.
#include <memory>

#include "native/executable-networks/NativeTensorImplementationBase.h"
#include "native/networks/vc/Mel2PpgRuntime.h"

namespace NIVRA::INFER {

class NativeMel2PpgImplementation : public NativeTensorImplementationBase {
public:
    // An empty runtime is reported through handleAssert (VmsAssertException).
    explicit NativeMel2PpgImplementation(std::shared_ptr<Mel2PPG::Mel2PpgRuntime> mel2PpgRuntime);
    ~NativeMel2PpgImplementation() override;

    void infer() override;

private:
    std::shared_ptr<Mel2PPG::Mel2PpgRuntime> runtime;
};

}  // namespace NIVRA::INFER
