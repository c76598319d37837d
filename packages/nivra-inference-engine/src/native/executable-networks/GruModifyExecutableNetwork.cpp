#include "native/executable-networks/GruModifyExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER::GRU {

GruModifyExecutableNetwork::GruModifyExecutableNetwork(
    std::shared_ptr<GruModifyExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert("GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr",
                             __FILE__, __LINE__, "GruModifyExecutableNetwork");
    }
}

GruModifyExecutableNetwork::~GruModifyExecutableNetwork() = default;

void GruModifyExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
