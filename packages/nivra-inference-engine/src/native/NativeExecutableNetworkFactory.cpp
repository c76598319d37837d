// Holds create alone: tests of the engine core define their own create under the
// same name, and a static library member is linked in only for a symbol that is
// still missing, so nothing else may live in this file.
#include "native/NativeExecutableNetworkFactory.h"

#include "native/GruExecutableNetworkFactory.h"
#include "native/VoiceConversionNetworkFactory.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER {

std::shared_ptr<IExecutableNetwork> NativeExecutableNetworkFactory::create(
    const ExecutableNetworkConfiguration& configuration, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    const std::shared_ptr<Weight> weights = loadWeight(configuration);
    const std::string version = getWeightVersion(*weights);
    const GRU::GruNetworkType type = GRU::getGruNetworkType(version);
    if (type != GRU::GruNetworkType::NONE) {
        return GRU::GruExecutableNetworkFactory::create(*weights, type, runtime);
    }
    if (auto network = VoiceConversionNetworkFactory::create(*weights, version, runtime)) {
        return network;
    }
    throw COMMON::VmsModelLoadingException(
        "NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!");
}

}  // namespace NIVRA::INFER
