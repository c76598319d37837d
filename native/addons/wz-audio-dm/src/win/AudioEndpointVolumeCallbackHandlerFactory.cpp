/*
 * Forwards to AudioEndpointVolumeCallbackHandler::Create and returns its result as the interface
 * pointer, so a missing argument or an empty device id reaches the caller as null.
 */
#include "win/AudioEndpointVolumeCallbackHandlerFactory.h"

#include "win/AudioEndpointVolumeCallbackHandler.h"

namespace Nivra::AudioDM {

IAudioEndpointVolumeCallbackHandlerSharedPtr AudioEndpointVolumeCallbackHandlerFactory::Create(
    AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
    const std::shared_ptr<VolumeQueue>& volumeQueue) {
    return AudioEndpointVolumeCallbackHandler::Create(type, deviceId, mmApiHelper, settingsAdjuster, volumeQueue);
}

}  // namespace Nivra::AudioDM
