#pragma once
// The events sink of one audio session. Display-name and state notifications
// update the session's record and go out as Changed, an expiry or a
// disconnection as Removed; volume, icon and grouping notifications are only
// logged.
//
// Threads: Windows may call two notifications of one session at once; the writes
// into the record are serialised by the handler's own lock. The callback is set
// before registration.
//
// Lifetime: ComObject.h; Create hands out the first reference.
#include "win/ComObject.h"
#include "win/IAudioSessionEventsHandler.h"

#include <mutex>

namespace Nivra::AudioDM {

class AudioSessionEventsHandler : public ComObject<IAudioSessionEventsHandler, IAudioSessionEvents> {
public:
    // Empty when an argument is missing.
    static std::shared_ptr<AudioSessionEventsHandler> Create(const IAudioSessionControlPtr& sessionControl,
                                                             const std::shared_ptr<IMMApiHelper>& mmApiHelper,
                                                             const std::shared_ptr<StreamInfo>& streamInfo);

    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR newIconPath, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD channelCount, float newChannelVolumeArray[],
                                                     DWORD changedChannel, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID newGroupingParam, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) override;
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) override;

    void SetSessionEventCallback(SessionEventCallback callback) override;
    bool RegisterForAudioStreamEvent() override;
    bool UnregisterFromAudioStreamEvent() override;
    std::shared_ptr<StreamInfo> GetStreamInfo() override;

private:
    AudioSessionEventsHandler(IAudioSessionControlPtr sessionControl, std::shared_ptr<IMMApiHelper> mmApiHelper,
                              std::shared_ptr<StreamInfo> streamInfo);
    ~AudioSessionEventsHandler() override = default;

    void SendEvent(SessionEvent event);

    std::weak_ptr<AudioSessionEventsHandler> m_self;
    const std::shared_ptr<IMMApiHelper> m_mmApiHelper;
    const std::shared_ptr<StreamInfo> m_streamInfo;
    const IAudioSessionControlPtr m_sessionControl;
    SessionEventCallback m_sessionEventCallback;
    // Serialises the writes of clientAppName and active.
    std::mutex m_streamInfoMutex;
};

}  // namespace Nivra::AudioDM
