#pragma once
// Turns the Windows audio notifications into the two changes that the service
// applies: the device list of a type is to be looked at again, and the calls on
// the endpoints of a type may have changed.
//
// Threads: the setters, StartMonitor and StopMonitor run on the JavaScript
// thread. Every registration, enumeration and list building runs on the event
// queue's one worker, in arrival order; both change callbacks are called there
// and must only queue.
#include "Definitions/Definitions.h"
#include "win/IAudioApiHelper.h"

#include <functional>
#include <memory>
#include <ostream>

namespace Nivra::AudioDM {

using DeviceMapChangeCallback = std::function<void(AudioDeviceType, const DeviceMap&)>;
using StreamChangeCallback = std::function<void(AudioDeviceType, const StreamInfoList&)>;

class IStreamEventHandler {
public:
    virtual ~IStreamEventHandler() = default;
    virtual void SetStreamChangeCallback(StreamChangeCallback callback) = 0;
};

// The service uses one handler through both faces.
class IEventHandler : public IStreamEventHandler {
public:
    ~IEventHandler() override = default;
    // Queues the first device lists of both types.
    virtual void SetDeviceListChangeCallback(DeviceMapChangeCallback callback) = 0;
    virtual bool SetConfiguration(const AudioDMConfig& config) = 0;
    virtual bool StartMonitor() = 0;
    virtual bool StopMonitor() = 0;
    virtual void Print(std::ostream& out) = 0;
};

using IEventHandlerPtr = std::shared_ptr<IEventHandler>;

}  // namespace Nivra::AudioDM
