#pragma once
// Tells the application when the machine goes to sleep and when it wakes.
//
// Threads: StartMonitor and StopMonitor on the JavaScript thread; the callback is
// called on the service's filter worker, one event at a time, in order.
#include "NativeUtilsDefinitions.h"

#include <memory>

namespace Nivra::NativeUtils {

class IHostTroubleshootingService {
public:
    virtual ~IHostTroubleshootingService() = default;
    // False when registered, true when registration failed.
    virtual bool StartMonitor(HostTroubleshootingEventCallback callback) = 0;
    // False when nothing is registered any more, true when unregistering failed.
    virtual bool StopMonitor() = 0;
};

std::shared_ptr<IHostTroubleshootingService> CreateHostTroubleshootingService();

}  // namespace Nivra::NativeUtils
