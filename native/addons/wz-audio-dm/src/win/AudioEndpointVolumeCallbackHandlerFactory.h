#pragma once
// Makes the volume callback handler of one endpoint. Holds no state.
//
// Threads: any thread (the event handler's queue worker).
#include "win/IAudioEndpointVolumeCallbackHandler.h"

namespace Nivra::AudioDM {

class AudioEndpointVolumeCallbackHandlerFactory : public IAudioEndpointVolumeCallbackHandlerFactory {
public:
    IAudioEndpointVolumeCallbackHandlerSharedPtr Create(
        AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
        const std::shared_ptr<VolumeQueue>& volumeQueue) override;
};

}  // namespace Nivra::AudioDM
