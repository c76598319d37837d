#include "native/executable-networks/GruSepDenseExecutableNetwork.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_gru_sep_dense_executable_network";
}  // namespace

namespace NIVRA::INFER::GRU {

GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork(
    std::shared_ptr<GruSepDenseExecutableNetworkRuntime> runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->getStateSize() : 0),
      runtime(std::move(runtimeNetworkPtr)) {
    if (!runtime) {
        COMMON::handleAssert("GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr",
                             kSource, __LINE__, "GruSepDenseExecutableNetwork");
    }
}

GruSepDenseExecutableNetwork::~GruSepDenseExecutableNetwork() = default;

void GruSepDenseExecutableNetwork::infer() {
    inferWith(*runtime);
}

}  // namespace NIVRA::INFER::GRU
