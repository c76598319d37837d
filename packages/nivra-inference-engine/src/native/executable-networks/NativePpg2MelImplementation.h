#pragma once
// The "PPG2MEL_1.0.0" and "PPG2PPG_1.0.0" network: one posteriorgram frame {1, F} in, one frame {1, M} out. Every infer
// runs the input tensor through the shared runtime's graph into the single output; the graph's history is shared by all
// networks over that runtime.
//
// Threading: one caller at a time, and the networks of one runtime are not run at
// the same time.
#include <memory>

#include "native/executable-networks/NativeTensorImplementationBase.h"
#include "native/networks/vc/Ppg2MelRuntime.h"

namespace NIVRA::INFER {

class NativePpg2MelImplementation : public NativeTensorImplementationBase {
public:
    // An empty runtime is reported through handleAssert (VmsAssertException).
    explicit NativePpg2MelImplementation(std::shared_ptr<PPG2Mel::Ppg2MelRuntime> ppg2MelRuntime);
    ~NativePpg2MelImplementation() override;

    void infer() override;

private:
    std::shared_ptr<PPG2Mel::Ppg2MelRuntime> runtime;
};

}  // namespace NIVRA::INFER
