#pragma once
// The native back end of InferenceEngine::loadNetwork: picks the network architecture
// from the weight blob's "Version" and builds the network over a shared runtime.
//
// Threading: keeps no state and takes no lock; may run on several threads at once,
// also for one model.
#include <memory>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"

namespace NIVRA::INFER {

class NativeExecutableNetworkFactory {
public:
    // On entry the runtime is empty (no live runtime for this model) or the one an
    // earlier call built for the same model and device. When it is empty, the runtime
    // built here is stored into it, also when building the network then fails. The
    // returned network is always new and shares the runtime.
    static std::shared_ptr<IExecutableNetwork> create(const ExecutableNetworkConfiguration& configuration,
                                                      std::shared_ptr<IExecutableNetworkRuntime>& runtime);
};

}  // namespace NIVRA::INFER
