#include "native/executable-networks/GruLayerNormExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER::GRU {

GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork(
    std::shared_ptr<GruLayerNormExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert(
            "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr", __FILE__,
            __LINE__, "GruLayerNormExecutableNetwork");
    }
}

GruLayerNormExecutableNetwork::~GruLayerNormExecutableNetwork() = default;

void GruLayerNormExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
