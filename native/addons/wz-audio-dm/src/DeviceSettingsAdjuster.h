#pragma once
// The audio service's face for mute and volume requests: mute and volume go to
// the Core Audio helper, the lock and mapping requests and every volume change to
// the controller of the type (microphone for type 0, speaker otherwise).
//
// Threads: as IDeviceSettingsAdjuster; Initialize runs once, before any other
// operation.
#include "IDeviceSettingsAdjuster.h"
#include "IDeviceTuneUpController.h"
#include "win/IAudioApiHelper.h"

namespace Nivra::AudioDM {

class DeviceSettingsAdjuster : public IDeviceSettingsAdjuster {
public:
    // Empty when the helper is.
    static std::shared_ptr<DeviceSettingsAdjuster> Create(const std::shared_ptr<IAudioApiHelper>& audioApiHelper);
    explicit DeviceSettingsAdjuster(std::shared_ptr<IAudioApiHelper> audioApiHelper);

    AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) override;
    AudioDMErr Initialize() override;

    AudioDMErr GetVolume(AudioDeviceType type, const std::string& deviceId, float& volume) override;
    AudioDMErr SetVolume(AudioDeviceType type, const std::string& deviceId, float volume) override;
    AudioDMErr SetWorkingDevice(AudioDeviceType type, const DeviceInfo& device) override;
    AudioDMErr UpdateVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) override;
    AudioDMErr DeviceVolumeChanged(AudioDeviceType type, const std::string& deviceId, float volume,
                                   bool ownChange) override;
    AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                           float volume) override;
    void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) override;

private:
    const IDeviceTuneUpControllerPtr& ControllerOf(AudioDeviceType type) const;

    std::shared_ptr<IAudioApiHelper> audioApiHelper;
    IDeviceTuneUpControllerPtr microphoneController;
    IDeviceTuneUpControllerPtr speakerController;
};

}  // namespace Nivra::AudioDM
