#include "native/executable-networks/GruSepDenseExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace NIVRA::INFER::GRU {

GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork(
    std::shared_ptr<GruSepDenseExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert("GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr",
                             __FILE__, __LINE__, "GruSepDenseExecutableNetwork");
    }
}

GruSepDenseExecutableNetwork::~GruSepDenseExecutableNetwork() = default;

void GruSepDenseExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
