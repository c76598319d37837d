#include "native/GruExecutableNetworkFactory.h"

#include "native/executable-networks/GruLayerNormExecutableNetwork.h"
#include "native/executable-networks/GruMiniExecutableNetwork.h"
#include "native/executable-networks/GruModifyExecutableNetwork.h"
#include "native/executable-networks/GruModifyVadExecutableNetwork.h"
#include "native/executable-networks/GruSepDenseExecutableNetwork.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::INFER::GRU {

namespace {

template <typename Runtime, typename Network>
std::shared_ptr<IExecutableNetwork> build(const Weight& weights, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    if (!runtime) {
        runtime = std::make_shared<Runtime>(weights);
    }
    return std::make_shared<Network>(std::dynamic_pointer_cast<Runtime>(runtime));
}

}  // namespace

std::shared_ptr<IExecutableNetwork> GruExecutableNetworkFactory::create(
    const Weight& weights, GruNetworkType type, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    switch (type) {
        case GruNetworkType::LAYER_NORM:
            return build<GruLayerNormExecutableNetworkRuntime, GruLayerNormExecutableNetwork>(weights, runtime);
        case GruNetworkType::MINI:
            return build<MINI::GruMiniExecutableNetworkRuntime, GruMiniExecutableNetwork>(weights, runtime);
        case GruNetworkType::MODIFY:
            return build<GruModifyExecutableNetworkRuntime, GruModifyExecutableNetwork>(weights, runtime);
        case GruNetworkType::MODIFY_VAD:
            return build<GruModifyVadExecutableNetworkRuntime, GruModifyVadExecutableNetwork>(weights, runtime);
        case GruNetworkType::SEP_DENSE:
            return build<GruSepDenseExecutableNetworkRuntime, GruSepDenseExecutableNetwork>(weights, runtime);
        default:
            throw COMMON::VmsModelLoadingException(
                "GruExecutableNetworkFactory::create: Unsupported GRU network type.");
    }
}

}  // namespace NIVRA::INFER::GRU
