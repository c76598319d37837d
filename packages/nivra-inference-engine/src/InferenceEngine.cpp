#include "nivra-inference-engine/InferenceEngine.h"

#include <mutex>
#include <unordered_map>

#include "native/NativeExecutableNetworkFactory.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/RuntimeCacheKey.h"

namespace NIVRA::INFER {

InferenceEngine& InferenceEngine::getInstance() {
    static InferenceEngine engine;
    return engine;
}

std::shared_ptr<IExecutableNetwork> InferenceEngine::loadNetwork(
    const std::shared_ptr<ExecutableNetworkConfiguration>& configuration, HardwareStatusCallback statusCallback) {
    if (!configuration || !configuration->modelBlob) {
        throw COMMON::VmsInvalidParameterException(
            "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    }
    // Weak references only: the networks own their runtime.
    static std::mutex cacheMutex;
    static std::unordered_map<RuntimeCacheKey, std::weak_ptr<IExecutableNetworkRuntime>> cache;

    const RuntimeCacheKey key = RuntimeCacheKey::of(*configuration);
    std::weak_ptr<IExecutableNetworkRuntime> cached;
    bool found = false;
    {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.find(key);
        if (it != cache.end()) {
            cached = it->second;
            found = true;
        }
    }
    std::shared_ptr<IExecutableNetworkRuntime> runtime = cached.lock();
    if (found && !runtime) {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.find(key);
        // Another load may have stored a live runtime in the meantime; only a dead
        // entry goes.
        if (it != cache.end() && it->second.expired()) {
            cache.erase(it);
        }
    }
    const bool reused = runtime != nullptr;

    std::shared_ptr<IExecutableNetwork> network;
    switch (configuration->engineType) {
        case InferEngineType::NATIVE:
            network = NativeExecutableNetworkFactory::create(*configuration, runtime);
            break;
        default:
            // The ONNX Runtime and OpenVINO back ends are not available in this build;
            // like any unknown engine they are refused before anything is stored.
            throw COMMON::VmsModelLoadingException("Invalid InferEngineType");
    }
    // Only the OpenVINO back end reports hardware status.
    static_cast<void>(statusCallback);

    if (!reused) {
        std::lock_guard lock(cacheMutex);
        cache.insert_or_assign(key, runtime);
    }
    return network;
}

}  // namespace NIVRA::INFER
