#pragma once
// Makes the audio service's worker queues: each task takes a weak reference to
// the service, so that a queued task never keeps it alive.
//
// Threads: any thread; the factory holds no state.
#include "ParallelUtils/AsyncInvoke.h"

#include <memory>

namespace Nivra::AudioDM {

class AudioService;
using AudioServiceQueue = Utils::IAsyncInvoke<std::weak_ptr<AudioService>>;

class IAsyncInvokeFactory {
public:
    virtual ~IAsyncInvokeFactory() = default;
    // A new queue with its worker running; empty when the worker cannot be started.
    virtual std::shared_ptr<AudioServiceQueue> Create() = 0;
};

using IAsyncInvokeFactoryPtr = std::shared_ptr<IAsyncInvokeFactory>;

}  // namespace Nivra::AudioDM
