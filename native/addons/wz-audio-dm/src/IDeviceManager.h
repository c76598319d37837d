#pragma once
// The device lists of both types and the default endpoints: routes every call to
// the container of its type (microphone for type 0, speaker otherwise).
//
// Threads: HandleDeviceListChanges on the service's internal worker; the others
// on the JavaScript thread.
#include "IDeviceContainer.h"

#include <memory>
#include <ostream>
#include <string>

namespace Nivra::AudioDM {

class IDeviceManager {
public:
    virtual ~IDeviceManager() = default;
    virtual AudioDMErr Init(const DeviceListChangeCallback& callback) = 0;
    virtual void HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) = 0;
    virtual AudioDMErr SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) = 0;
    // Copies the listed device into out; DeviceError when the type's list lacks it.
    virtual AudioDMErr GetWorkingDevice(AudioDeviceType type, const std::string& deviceId, DeviceInfo& out) = 0;
    virtual void Print(std::ostream& out) = 0;
};

using IDeviceManagerPtr = std::shared_ptr<IDeviceManager>;

}  // namespace Nivra::AudioDM
