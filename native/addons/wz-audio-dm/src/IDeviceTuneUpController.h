#pragma once
// The volume lock and volume mapping of one device type: the user's working
// endpoint and the virtual endpoint of the same type form a pair.
//
// Threads: any thread; each operation runs whole under the controller's lock.
#include "Definitions/Definitions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::AudioDM {

class IDeviceTuneUpController {
public:
    virtual ~IDeviceTuneUpController() = default;
    virtual void UpdateVolumeMappingMode(std::uint8_t mode) = 0;
    virtual void SetWorkingDevice(const DeviceInfo& device) = 0;
    // True when handled, also when the endpoint is not one of the pair.
    virtual bool DeviceVolumeChanged(const std::string& deviceId, float volume, bool ownChange) = 0;
    // False when the lock is refused (it could never act) or its volume cannot be set.
    virtual bool PreventVolumeExternalChange(const std::string& deviceId, float volume) = 0;
    virtual void DisableVolumeChangePrevention(const std::string& deviceId, float volume) = 0;
};

using IDeviceTuneUpControllerPtr = std::shared_ptr<IDeviceTuneUpController>;

}  // namespace Nivra::AudioDM
