#pragma once
// The COM object registered with a stream's session: turns state changes and
// disconnects into signals.
//
// Threads: Windows calls the notifications on its own notification threads; the
// signals are emitted there, synchronously. The reference count is atomic.
#include "NonCopyable.h"
#include "Signals/WzSignal.h"

#include <audiopolicy.h>

#include <atomic>
#include <memory>

namespace Nivra::MediaSP::Win::SessionTracker {

class AudioSessionStateChangeHandler final : public IAudioSessionEvents, Utils::NonCopyable, Utils::NonMovable {
public:
    // The handler with its one reference, which the owner's deleter releases.
    static std::shared_ptr<AudioSessionStateChangeHandler> Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    unsigned long STDMETHODCALLTYPE AddRef() override;
    unsigned long STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR newIconPath, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD channelCount, float newChannelVolumeArray[],
                                                     DWORD changedChannel, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID newGroupingParam, LPCGUID eventContext) override;
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) override;
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) override;

    Utils::WzSignal<void(AudioSessionState)> stateSignal;
    Utils::WzSignal<void(AudioSessionDisconnectReason)> disconnectSignal;

private:
    AudioSessionStateChangeHandler() = default;
    ~AudioSessionStateChangeHandler() = default;

    std::atomic<unsigned long> references{1};
};

}  // namespace Nivra::MediaSP::Win::SessionTracker
