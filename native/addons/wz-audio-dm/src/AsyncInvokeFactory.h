#pragma once
// The audio service's queues: at most 100 waiting tasks each, the oldest dropped
// when a new one arrives at 100.
#include "IAsyncInvokeFactory.h"

namespace Nivra::AudioDM {

class AsyncInvokeFactory : public IAsyncInvokeFactory {
public:
    static constexpr std::size_t kTaskBound = 100;
    std::shared_ptr<AudioServiceQueue> Create() override;
};

}  // namespace Nivra::AudioDM
