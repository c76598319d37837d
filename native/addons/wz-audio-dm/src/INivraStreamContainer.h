#pragma once
// The client applications in a call on any endpoint of one type, and the test
// that decides whether a new client list goes out to its callback.
//
// Threads: HandleStreamListChanges on the service's internal worker; Print on the
// JavaScript thread, never waiting. The callback is called with the container's
// locks held, so it must not call back into the container.
#include "win/IAudioApiHelper.h"

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace Nivra::AudioDM {

using ClientsChangeCallback = std::function<void(AudioDeviceType, const std::vector<ClientAppInfo>&)>;

class INivraStreamContainer {
public:
    virtual ~INivraStreamContainer() = default;
    // An empty callback is refused.
    virtual bool SetClientsChangeCallback(const ClientsChangeCallback& callback) = 0;
    virtual void HandleStreamListChanges(const StreamInfoList& streams) = 0;
    // Drops the clients of endpoints that the map no longer holds.
    virtual void HandleDeviceListChanges(const DeviceMap& devices) = 0;
    virtual void Print(std::ostream& out) = 0;
};

using INivraStreamContainerPtr = std::shared_ptr<INivraStreamContainer>;

}  // namespace Nivra::AudioDM
