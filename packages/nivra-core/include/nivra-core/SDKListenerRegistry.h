#pragma once
// The process-wide lists of listeners that every SDK notifies, in order, at the end
// of initialize and at the start of finalize.
//
// Threading: the lists have no lock; listeners are registered before any SDK is
// initialised.
#include <memory>
#include <vector>

#include "nivra-core/SDKListener.h"

namespace NIVRA {

class SDKListenerRegistry {
public:
    using Listeners = std::vector<std::shared_ptr<SDKListener>>;

    static SDKListenerRegistry& getInstance();

    SDKListenerRegistry(const SDKListenerRegistry&) = delete;
    SDKListenerRegistry& operator=(const SDKListenerRegistry&) = delete;

    Listeners& initializeListeners() noexcept { return m_initializeListeners; }
    Listeners& finalizeListeners() noexcept { return m_finalizeListeners; }

private:
    SDKListenerRegistry() = default;

    Listeners m_initializeListeners;
    Listeners m_finalizeListeners;
};

}  // namespace NIVRA
