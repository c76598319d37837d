/*
 * Receives the volume and mute notifications of one endpoint and splits them into two paths. A
 * volume change is stored in pending and a task on the volume queue passes the latest one to the
 * settings adjuster; a mute change goes straight to the mute callback on the notifying thread.
 * Tasks and registration reach the object through the weak self, which Create fills in.
 */
#include "win/AudioEndpointVolumeCallbackHandler.h"

#include "Logging/Logging.h"

#include <cstring>

namespace Nivra::AudioDM {

std::shared_ptr<AudioEndpointVolumeCallbackHandler> AudioEndpointVolumeCallbackHandler::Create(
    AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
    const std::shared_ptr<VolumeQueue>& volumeQueue) {
    if (!mmApiHelper || !settingsAdjuster || !volumeQueue || deviceId.empty()) {
        NIVRA_LOG_ERROR("AudioEndpointVolumeCallbackHandler::Create: IMMApiHelperPtr, IDeviceSettingsAdjusterPtr or "
                        "IAsyncInvokePtr are null or deviceId is empty.");
        return nullptr;
    }
    // The deleter gives back the reference the counter starts with instead of deleting, so the
    // object outlives its last shared owner while COM still holds a reference.
    std::shared_ptr<AudioEndpointVolumeCallbackHandler> handler(
        new AudioEndpointVolumeCallbackHandler(type, deviceId, mmApiHelper, settingsAdjuster, volumeQueue),
        [](AudioEndpointVolumeCallbackHandler* p) { p->Release(); });
    // Weak, as a strong pointer to itself would keep the object alive for good. Registration locks
    // it, so it has to be set before the handler is handed out.
    handler->self = handler;
    return handler;
}

AudioEndpointVolumeCallbackHandler::AudioEndpointVolumeCallbackHandler(
    AudioDeviceType type, std::string deviceId, std::shared_ptr<IMMApiHelper> mmApiHelper,
    std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster, std::shared_ptr<VolumeQueue> volumeQueue)
    : type(type),
      deviceId(std::move(deviceId)),
      mmApiHelper(std::move(mmApiHelper)),
      settingsAdjuster(std::move(settingsAdjuster)),
      volumeQueue(std::move(volumeQueue)) {
    NIVRA_LOG_DEBUG("AudioEndpointVolumeCallbackHandler::RegisterForVolumeNotifications appContextGUID: {}",
                    GUIDToString(GetAppContextGUID()));
}

HRESULT STDMETHODCALLTYPE AudioEndpointVolumeCallbackHandler::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioEndpointVolumeCallback)) {
        // A successful query hands the caller a reference of its own, to be given back with
        // Release.
        AddRef();
        *object = static_cast<IAudioEndpointVolumeCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

unsigned long STDMETHODCALLTYPE AudioEndpointVolumeCallbackHandler::AddRef() { return ++references; }

unsigned long STDMETHODCALLTYPE AudioEndpointVolumeCallbackHandler::Release() {
    const unsigned long left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE AudioEndpointVolumeCallbackHandler::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
    if (data == nullptr) {
        return E_INVALIDARG;
    }
    const GUID context = GetAppContextGUID();
    // A change made with the addon's own event context carries the same GUID, which tells it from
    // a change made elsewhere.
    const bool ownChange = std::memcmp(&data->guidEventContext, &context, sizeof(GUID)) == 0;
    {
        std::lock_guard lock(pendingMutex);
        // Overwrites a change that no task has taken yet, so the newest volume and its origin stay
        // together.
        pending = VolumeChange{data->fMasterVolume, ownChange};
    }
    // The task ignores its float argument and reads pending instead. It holds the handler weakly,
    // so a task that runs after the handler is gone does nothing.
    volumeQueue->Invoke(
        [weak = self](const float&) {
            if (const auto handler = weak.lock()) {
                handler->HandleLatestVolumeChange();
            }
        },
        data->fMasterVolume);

    const bool muted = data->bMuted != FALSE;
    // The first notification is reported whatever its mute state, as there is no earlier state to
    // compare it with.
    if (!muteKnown.exchange(true)) {
        lastMuted = muted;
    } else {
        // The exchange succeeds only if the stored state is the opposite one. With false stored,
        // two simultaneous notifications of true give one report: the first stores true, the
        // second finds true and returns.
        bool previous = !muted;
        if (!lastMuted.compare_exchange_strong(previous, muted)) {
            return S_OK;
        }
    }
    NIVRA_LOG_INFO("AudioEndpointVolumeCallbackHandler::OnNotify: Is muted: {}", muted);
    MuteCallback callback;
    {
        std::lock_guard lock(muteCallbackMutex);
        // Copied under the lock and called outside it, so the callback may itself call
        // SetMuteCallback without a deadlock.
        callback = muteCallback;
    }
    if (callback) {
        callback(type, deviceId, muted);
    }
    return S_OK;
}

void AudioEndpointVolumeCallbackHandler::HandleLatestVolumeChange() {
    std::optional<VolumeChange> change;
    {
        std::lock_guard lock(pendingMutex);
        // The swap leaves pending empty. If 0.2, 0.5 and 0.8 arrive before the worker runs, the
        // first task passes on 0.8 and the other two find nothing.
        change.swap(pending);
    }
    // An earlier task of this endpoint has handled it already.
    if (change) {
        settingsAdjuster->DeviceVolumeChanged(type, deviceId, change->volume, change->ownChange);
    }
}

void AudioEndpointVolumeCallbackHandler::SetMuteCallback(MuteCallback callback) {
    std::lock_guard lock(muteCallbackMutex);
    muteCallback = std::move(callback);
}

bool AudioEndpointVolumeCallbackHandler::RegisterForVolumeNotifications() {
    const auto handler = self.lock();
    endpointVolume = mmApiHelper->RegisterForAudioEndpointVolumeEvent(deviceId, handler);
    if (!endpointVolume) {
        NIVRA_LOG_ERROR("AudioEndpointVolumeCallbackHandler::RegisterForVolumeNotifications. "
                        "RegisterForAudioEndpointVolumeEvent failed.");
        return false;
    }
    return true;
}

bool AudioEndpointVolumeCallbackHandler::UnregisterFromVolumeNotifications() {
    NIVRA_LOG_INFO("AudioEndpointVolumeCallbackHandler::UnregisterFromVolumeNotifications. deviceId: {}", deviceId);
    const auto handler = self.lock();
    // On failure endpointVolume is kept, so the call can be repeated with the same interface.
    if (!mmApiHelper->UnregisterFromAudioEndpointVolumeEvent(endpointVolume, handler)) {
        NIVRA_LOG_ERROR("AudioEndpointVolumeCallbackHandler::UnregisterFromVolumeNotifications. "
                        "UnregisterFromAudioEndpointVolumeEvent failed.");
        return false;
    }
    endpointVolume.reset();
    // Makes the first notification after a new registration count as a mute report again, even if
    // the state is the one last seen.
    muteKnown = false;
    return true;
}

}  // namespace Nivra::AudioDM
