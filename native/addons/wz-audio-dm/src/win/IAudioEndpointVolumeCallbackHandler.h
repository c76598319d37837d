#pragma once
// The volume callback of one endpoint: posts its volume changes to the volume
// queue and reports its mute changes.
//
// Threads: Windows calls OnNotify on its own threads; registration runs on the
// event handler's queue worker. The mute callback must only log and queue.
#include "Definitions/Definitions.h"
#include "win/IMMApiHelper.h"

#include <endpointvolume.h>

#include <functional>
#include <memory>
#include <string>

namespace Nivra::Utils {
template <typename T>
class IAsyncInvoke;
}

namespace Nivra::AudioDM {

class IDeviceSettingsAdjuster;

class IAudioEndpointVolumeCallbackHandler : public IAudioEndpointVolumeCallback {
public:
    using MuteCallback = std::function<void(AudioDeviceType, const std::string& deviceId, bool muted)>;

    virtual ~IAudioEndpointVolumeCallbackHandler() = default;
    virtual void SetMuteCallback(MuteCallback callback) = 0;
    virtual bool RegisterForVolumeNotifications() = 0;
    virtual bool UnregisterFromVolumeNotifications() = 0;
};

using IAudioEndpointVolumeCallbackHandlerSharedPtr = std::shared_ptr<IAudioEndpointVolumeCallbackHandler>;
using VolumeQueue = Utils::IAsyncInvoke<float>;

// Makes the volume callback of one endpoint; called on the event handler's queue
// worker, holds no state.
class IAudioEndpointVolumeCallbackHandlerFactory {
public:
    virtual ~IAudioEndpointVolumeCallbackHandlerFactory() = default;
    virtual IAudioEndpointVolumeCallbackHandlerSharedPtr Create(
        AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
        const std::shared_ptr<VolumeQueue>& volumeQueue) = 0;
};

using IAudioEndpointVolumeCallbackHandlerFactoryPtr = std::shared_ptr<IAudioEndpointVolumeCallbackHandlerFactory>;

}  // namespace Nivra::AudioDM
