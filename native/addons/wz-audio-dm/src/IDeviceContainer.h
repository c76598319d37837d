#pragma once
// The last device list seen for one endpoint type, and the test that decides
// whether a new list goes out to its callback.
//
// Threads: HandleDeviceListChanges runs on the service's internal worker; the
// callback is set on the JavaScript thread during Init; GetDevice, HasNivraDevice
// and Print run on the JavaScript thread. The callback is called with the
// container's locks held, so it must not call back into the container.
#include "Definitions/Definitions.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Nivra::AudioDM {

using DeviceListChangeCallback = std::function<void(AudioDeviceType, const std::vector<AudioDeviceInfo>&)>;

class IDeviceContainer {
public:
    virtual ~IDeviceContainer() = default;
    // Also empties the current list, so that the next non-empty list goes out.
    virtual bool SetDeviceListChangeCallback(const DeviceListChangeCallback& callback) = 0;
    virtual void HandleDeviceListChanges(const DeviceMap& devices) = 0;
    // Copies the listed device of that id into out; false (out untouched) when absent.
    virtual bool GetDevice(const std::string& deviceId, DeviceInfo& out) = 0;
    virtual bool HasNivraDevice() = 0;
    virtual void Print(std::ostream& out) = 0;
};

using IDeviceContainerPtr = std::shared_ptr<IDeviceContainer>;

}  // namespace Nivra::AudioDM
