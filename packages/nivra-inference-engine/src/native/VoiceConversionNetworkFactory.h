#pragma once
// The voice-conversion branch of the native factory: from the weight version, the
// mel-to-PPG, PPG-to-mel, MelGAN and HiFiGAN runtimes and networks.
#include <memory>
#include <string>

#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER {

class VoiceConversionNetworkFactory {
public:
    // A new network for a voice-conversion version, or an empty pointer for any other
    // version (nothing built, the runtime left as it was). An empty runtime is built
    // from the weights and stored there; a runtime of another class reaches the
    // network's constructor as an empty pointer, which refuses it.
    static std::shared_ptr<IExecutableNetwork> create(const Weight& weights, const std::string& version,
                                                      std::shared_ptr<IExecutableNetworkRuntime>& runtime);
};

}  // namespace NIVRA::INFER
