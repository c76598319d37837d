#pragma once
// Builds the recurrent networks: the shared runtime of a model when there is none
// yet, and a new network over it on every call.
//
// Threading: keeps no state and takes no lock; may run on several threads at once.
#include <memory>

#include "native/GruNetworkType.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER::GRU {

class GruExecutableNetworkFactory {
public:
    // On entry the runtime is empty or the one an earlier call built for the same
    // model; when empty, the runtime built from the weights is stored into it, also
    // when building the network then fails. A runtime of another class reaches the
    // network as an empty pointer, which the network refuses. Types other than 1, 2,
    // 4, 5 and 6 (half precision included) throw VmsModelLoadingException
    // "GruExecutableNetworkFactory::create: Unsupported GRU network type." and leave
    // the runtime as it was.
    static std::shared_ptr<IExecutableNetwork> create(const Weight& weights, GruNetworkType type,
                                                      std::shared_ptr<IExecutableNetworkRuntime>& runtime);
};

}  // namespace NIVRA::INFER::GRU
