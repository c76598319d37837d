#pragma once
// The Core Audio helper with the operations that hand out or take Windows
// objects: notification registrations, devices, session controls and endpoint
// volumes, each in a shared pointer that releases it once.
//
// Threads: any thread. Registered handlers are called on Windows' own threads
// until they are unregistered on the object their registration returned.
#include "win/IAudioApiHelper.h"

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <vector>

namespace Nivra::AudioDM {

using IMMDeviceEnumeratorPtr = std::shared_ptr<IMMDeviceEnumerator>;
using IMMDevicePtr = std::shared_ptr<IMMDevice>;
using IMMNotificationClientPtr = std::shared_ptr<IMMNotificationClient>;
using IAudioSessionManager2Ptr = std::shared_ptr<IAudioSessionManager2>;
using IAudioSessionControlPtr = std::shared_ptr<IAudioSessionControl>;
using IAudioSessionNotificationHandlerPtr = std::shared_ptr<IAudioSessionNotification>;
using IAudioSessionEventsHandlerPtr = std::shared_ptr<IAudioSessionEvents>;
using IAudioEndpointVolumePtr = std::shared_ptr<IAudioEndpointVolume>;
using IAudioEndpointVolumeCallbackHandlerPtr = std::shared_ptr<IAudioEndpointVolumeCallback>;

class IMMApiHelper : public IAudioApiHelper {
public:
    ~IMMApiHelper() override = default;

    // The enumerator the client is registered on (keep it for the unregistration);
    // null on failure.
    virtual IMMDeviceEnumeratorPtr RegisterEndpointNotificationCallback(const IMMNotificationClientPtr& client) = 0;
    virtual bool UnregisterEndpointNotificationCallback(const IMMNotificationClientPtr& client,
                                                        const IMMDeviceEnumeratorPtr& enumerator) = 0;
    virtual IAudioSessionManager2Ptr RegisterAudioStreamNotificationCallback(
        IMMDevice* device, const IAudioSessionNotificationHandlerPtr& handler) = 0;
    virtual bool UnregisterStreamNotificationCallback(const IAudioSessionManager2Ptr& manager,
                                                      const IAudioSessionNotificationHandlerPtr& handler) = 0;
    virtual std::pair<bool, IMMDevicePtr> GetDevice(const std::string& deviceId) = 0;
    virtual std::pair<bool, std::vector<IAudioSessionControlPtr>> GetSessionControls(
        const IAudioSessionManager2Ptr& manager) = 0;
    virtual bool RegisterForAudioStreamEvent(const IAudioSessionControlPtr& control,
                                             const IAudioSessionEventsHandlerPtr& handler) = 0;
    virtual bool UnregisterFromAudioStreamEvent(const IAudioSessionControlPtr& control,
                                                const IAudioSessionEventsHandlerPtr& handler) = 0;
    virtual IAudioEndpointVolumePtr RegisterForAudioEndpointVolumeEvent(
        const std::string& deviceId, const IAudioEndpointVolumeCallbackHandlerPtr& handler) = 0;
    virtual bool UnregisterFromAudioEndpointVolumeEvent(const IAudioEndpointVolumePtr& volume,
                                                        const IAudioEndpointVolumeCallbackHandlerPtr& handler) = 0;
    // {0, record} for a reported session; {0, none} for sessions that are not
    // reported (system sounds, expired, the idle and system processes); otherwise
    // the failing HRESULT (AUDCLNT_E_DEVICE_INVALIDATED when the endpoint is gone).
    virtual std::pair<HRESULT, std::shared_ptr<StreamInfo>> GetSessionInfo(const std::string& deviceId,
                                                                           const IAudioSessionControlPtr& control) = 0;
    // The caller's thread has COM initialised.
    virtual bool IsSessionActive(const IAudioSessionControlPtr& control) = 0;
};

}  // namespace Nivra::AudioDM
