#pragma once
// The volume callback of one endpoint. Windows calls it on every volume or mute
// change of the endpoint; it recognises the addon's own volume changes by their
// event context, hands volume changes to the volume queue, whose worker takes
// every volume decision, and reports mute changes through the mute callback.
//
// Volume changes wait per endpoint: the handler keeps only its endpoint's latest
// change, and the task it posts handles whatever is latest when it runs. So a
// change of one endpoint never replaces a waiting change of another (a lock's
// restore is not lost to a change elsewhere), and a burst on one endpoint is
// decided once. The volume queue must hold a task per endpoint for that:
// kVolumeQueueBound.
//
// Threads: OnNotify on Windows' callback threads, possibly several at once;
// registration on the event handler's queue worker.
#include "IDeviceSettingsAdjuster.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "win/IAudioEndpointVolumeCallbackHandler.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace Nivra::AudioDM {

// Far above the endpoints of any machine; a queue this full drops its oldest task.
constexpr std::size_t kVolumeQueueBound = 1024;
using VolumeQueueInvoke = Utils::AsyncInvoke<float, kVolumeQueueBound>;

class AudioEndpointVolumeCallbackHandler : public IAudioEndpointVolumeCallbackHandler {
public:
    // Empty when the helper, the adjuster or the queue is empty or the id is empty.
    // The result releases the object's first COM reference when its last owner goes.
    static std::shared_ptr<AudioEndpointVolumeCallbackHandler> Create(
        AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
        const std::shared_ptr<VolumeQueue>& volumeQueue);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    unsigned long STDMETHODCALLTYPE AddRef() override;
    unsigned long STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

    ~AudioEndpointVolumeCallbackHandler() override = default;
    void SetMuteCallback(MuteCallback callback) override;
    bool RegisterForVolumeNotifications() override;
    bool UnregisterFromVolumeNotifications() override;

private:
    struct VolumeChange {
        float volume;
        bool ownChange;
    };

    AudioEndpointVolumeCallbackHandler(AudioDeviceType type, std::string deviceId,
                                       std::shared_ptr<IMMApiHelper> mmApiHelper,
                                       std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster,
                                       std::shared_ptr<VolumeQueue> volumeQueue);
    // Volume queue's worker.
    void HandleLatestVolumeChange();

    std::weak_ptr<AudioEndpointVolumeCallbackHandler> self;
    std::atomic<unsigned long> references{1};
    AudioDeviceType type;
    std::string deviceId;
    std::shared_ptr<IMMApiHelper> mmApiHelper;
    std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster;
    IAudioEndpointVolumePtr endpointVolume;
    std::mutex muteCallbackMutex;
    MuteCallback muteCallback;
    std::shared_ptr<VolumeQueue> volumeQueue;
    std::atomic<bool> lastMuted{false};
    std::atomic<bool> muteKnown{false};
    std::mutex pendingMutex;
    std::optional<VolumeChange> pending;
};

}  // namespace Nivra::AudioDM
