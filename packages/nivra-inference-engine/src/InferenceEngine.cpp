#include "nivra-inference-engine/InferenceEngine.h"

#include <mutex>
#include <unordered_map>

#include "native/NativeExecutableNetworkFactory.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/RuntimeCacheKey.h"
#include "onnxruntime/OnnxExecutableNetwork.h"
#include "openvino/OpenVinoExecutableNetwork.h"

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
        case InferEngineType::OPEN_VINO: {
            if (!runtime) {
                // Only a new runtime reports hardware status.
                runtime = std::make_shared<OpenVinoExecutableNetworkRuntime>(*configuration, std::move(statusCallback));
            }
            network = std::make_shared<OpenVinoExecutableNetwork>(
                std::dynamic_pointer_cast<OpenVinoExecutableNetworkRuntime>(runtime));
            break;
        }
        case InferEngineType::ONNX: {
            if (!runtime) {
                runtime = std::make_shared<OnnxExecutableNetworkRuntime>(*configuration);
            }
            // Empty when the cache holds another back end's runtime under this key;
            // the network refuses it.
            network = std::make_shared<OnnxExecutableNetwork>(
                std::dynamic_pointer_cast<OnnxExecutableNetworkRuntime>(runtime));
            break;
        }
        default:
            throw COMMON::VmsModelLoadingException("Invalid InferEngineType");
    }

    if (!reused) {
        std::lock_guard lock(cacheMutex);
        cache.insert_or_assign(key, runtime);
    }
    return network;
}

}  // namespace NIVRA::INFER
