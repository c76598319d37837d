#pragma once
// Mute and volume requests of JavaScript and the volume changes that Windows
// reports, per device type (microphone for type 0, speaker for any other value).
//
// Threads: the requests run on the JavaScript thread; DeviceVolumeChanged on the
// volume queue's worker.
#include "Definitions/Definitions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::AudioDM {

class IDeviceMuteAdjuster {
public:
    virtual ~IDeviceMuteAdjuster() = default;
    virtual AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) = 0;
};

class IDeviceVolumeAdjuster {
public:
    virtual ~IDeviceVolumeAdjuster() = default;
    virtual AudioDMErr GetVolume(AudioDeviceType type, const std::string& deviceId, float& volume) = 0;
    virtual AudioDMErr SetVolume(AudioDeviceType type, const std::string& deviceId, float volume) = 0;
    virtual AudioDMErr SetWorkingDevice(AudioDeviceType type, const DeviceInfo& device) = 0;
    virtual AudioDMErr UpdateVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) = 0;
    virtual AudioDMErr DeviceVolumeChanged(AudioDeviceType type, const std::string& deviceId, float volume,
                                           bool ownChange) = 0;
    virtual AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                                   float volume) = 0;
    virtual void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) = 0;
};

// The service's one adjuster, used through both faces.
class IDeviceSettingsAdjuster : public IDeviceMuteAdjuster, public IDeviceVolumeAdjuster {
public:
    ~IDeviceSettingsAdjuster() override = default;
    virtual AudioDMErr Initialize() = 0;
};

using IDeviceSettingsAdjusterPtr = std::shared_ptr<IDeviceSettingsAdjuster>;

}  // namespace Nivra::AudioDM
