#include "DeviceSettingsAdjuster.h"

#include "DeviceTuneUpController.h"
#include "Logging/Logging.h"

namespace Nivra::AudioDM {

std::shared_ptr<DeviceSettingsAdjuster> DeviceSettingsAdjuster::Create(
    const std::shared_ptr<IAudioApiHelper>& audioApiHelper) {
    if (!audioApiHelper) {
        NIVRA_LOG_ERROR("DeviceSettingsAdjuster::Create: audioApiHelper is null");
        return nullptr;
    }
    return std::make_shared<DeviceSettingsAdjuster>(audioApiHelper);
}

DeviceSettingsAdjuster::DeviceSettingsAdjuster(std::shared_ptr<IAudioApiHelper> audioApiHelper)
    : audioApiHelper(std::move(audioApiHelper)) {}

AudioDMErr DeviceSettingsAdjuster::Initialize() {
    microphoneController = DeviceTuneUpController::Create(audioApiHelper, AudioDeviceType::Microphone);
    if (!microphoneController) {
        NIVRA_LOG_ERROR("DeviceSettingsAdjuster::Initialize: Mic DeviceTuneUpController creation failed");
        return AudioDMErr::InitializationFailed;
    }
    speakerController = DeviceTuneUpController::Create(audioApiHelper, AudioDeviceType::Speaker);
    if (!speakerController) {
        NIVRA_LOG_ERROR("DeviceSettingsAdjuster::Initialize: Speaker DeviceTuneUpController creation failed");
        return AudioDMErr::InitializationFailed;
    }
    return AudioDMErr::NoError;
}

const IDeviceTuneUpControllerPtr& DeviceSettingsAdjuster::ControllerOf(AudioDeviceType type) const {
    return IsMicrophone(type) ? microphoneController : speakerController;
}

AudioDMErr DeviceSettingsAdjuster::ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) {
    return audioApiHelper->ChangeDeviceMuteState(type, deviceId, mute) ? AudioDMErr::NoError
                                                                       : AudioDMErr::ChangeMuteStateFailed;
}

AudioDMErr DeviceSettingsAdjuster::GetVolume(AudioDeviceType type, const std::string& deviceId, float& volume) {
    volume = audioApiHelper->GetDeviceVolumeScalarValue(type, deviceId);
    return AudioDMErr::NoError;
}

AudioDMErr DeviceSettingsAdjuster::SetVolume(AudioDeviceType type, const std::string& deviceId, float volume) {
    NIVRA_LOG_INFO("DeviceSettingsAdjuster::SetVolume: device ID : {}, value: {}.", deviceId, volume);
    const GUID context = GetAppContextGUID();
    return audioApiHelper->SetDeviceVolume(type, deviceId, volume, &context) ? AudioDMErr::NoError
                                                                             : AudioDMErr::SetDeviceVolumeFailed;
}

AudioDMErr DeviceSettingsAdjuster::SetWorkingDevice(AudioDeviceType type, const DeviceInfo& device) {
    ControllerOf(type)->SetWorkingDevice(device);
    return AudioDMErr::NoError;
}

AudioDMErr DeviceSettingsAdjuster::UpdateVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) {
    ControllerOf(type)->UpdateVolumeMappingMode(mode);
    return AudioDMErr::NoError;
}

AudioDMErr DeviceSettingsAdjuster::DeviceVolumeChanged(AudioDeviceType type, const std::string& deviceId,
                                                       float volume, bool ownChange) {
    return ControllerOf(type)->DeviceVolumeChanged(deviceId, volume, ownChange) ? AudioDMErr::NoError
                                                                                : AudioDMErr::DeviceError;
}

AudioDMErr DeviceSettingsAdjuster::PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                                               float volume) {
    return ControllerOf(type)->PreventVolumeExternalChange(deviceId, volume) ? AudioDMErr::NoError
                                                                             : AudioDMErr::DeviceError;
}

void DeviceSettingsAdjuster::DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId,
                                                           float volume) {
    ControllerOf(type)->DisableVolumeChangePrevention(deviceId, volume);
}

}  // namespace Nivra::AudioDM
