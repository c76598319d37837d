#include "native/executable-networks/GruModifyExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_gru_modify_executable_network";
}  // namespace

namespace NIVRA::INFER::GRU {

GruModifyExecutableNetwork::GruModifyExecutableNetwork(
    std::shared_ptr<GruModifyExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert("GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr",
                             kSource, __LINE__, "GruModifyExecutableNetwork");
    }
}

GruModifyExecutableNetwork::~GruModifyExecutableNetwork() = default;

void GruModifyExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
