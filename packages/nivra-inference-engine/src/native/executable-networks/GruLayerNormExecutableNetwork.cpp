#include "native/executable-networks/GruLayerNormExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_gru_layer_norm_executable_network";
}  // namespace

namespace NIVRA::INFER::GRU {

GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork(
    std::shared_ptr<GruLayerNormExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert(
            "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr", kSource,
            __LINE__, "GruLayerNormExecutableNetwork");
    }
}

GruLayerNormExecutableNetwork::~GruLayerNormExecutableNetwork() = default;

void GruLayerNormExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
