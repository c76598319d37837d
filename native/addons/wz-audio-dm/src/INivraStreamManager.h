#pragma once
// The stream (call) bookkeeping of both types: routes every call to the container
// of its type (microphone for type 0, speaker otherwise).
//
// Threads: Init on the JavaScript thread; the list changes on the service's
// internal worker; Print on the JavaScript thread.
#include "INivraStreamContainer.h"

#include <memory>
#include <ostream>

namespace Nivra::AudioDM {

class INivraStreamManager {
public:
    virtual ~INivraStreamManager() = default;
    virtual AudioDMErr Init(const ClientsChangeCallback& callback) = 0;
    virtual void HandleStreamListChanges(AudioDeviceType type, const StreamInfoList& streams) = 0;
    virtual void HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) = 0;
    virtual void Print(std::ostream& out) = 0;
};

using INivraStreamManagerPtr = std::shared_ptr<INivraStreamManager>;

}  // namespace Nivra::AudioDM
