#pragma once
// The one way to obtain a network: a configuration in, a new network instance out.
//
// Loaded runtimes are shared through a process-wide cache keyed by the model's file
// uid, the device and the model's bytes (RuntimeCacheKey). The cache holds weak references only: networks own their
// runtime, the runtime dies with the last network over it, and the next load of the
// key builds a new one.
//
// Threading: loadNetwork may be called from several threads at once. The cache lock
// is held only around a lookup, an erase or a store, never while a runtime or a
// network is built, so a slow model does not hold up other loads. Two concurrent
// first loads of one key both build a runtime; each network keeps its own, and the
// cache refers to the one stored last.
#include <memory>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/HardwareStatusCallback.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::INFER {

class InferenceEngine {
public:
    // Lives for the whole process.
    static InferenceEngine& getInstance();

    InferenceEngine(const InferenceEngine&) = delete;
    InferenceEngine& operator=(const InferenceEngine&) = delete;

    // The configuration is read during the call and not kept. Throws
    // VmsInvalidParameterException "InferenceEngine::loadNetwork: Invalid
    // ExecutableNetworkConfiguration" when it or its model blob pointer is empty,
    // VmsModelLoadingException "Invalid InferEngineType" for an engine that is not
    // available, and whatever the back end throws; a failed load stores nothing.
    std::shared_ptr<IExecutableNetwork> loadNetwork(
        const std::shared_ptr<ExecutableNetworkConfiguration>& configuration, HardwareStatusCallback statusCallback);

private:
    InferenceEngine() = default;
};

}  // namespace NIVRA::INFER
