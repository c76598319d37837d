#pragma once
// Audio sessions: every stream of an endpoint has its session here.
//
// Threads: session notifications arrive on the machine's notification thread.
// A handler is held (AddRef) from its registration until its unregistration.
#include <objbase.h>

enum AudioSessionState {
    AudioSessionStateInactive = 0,
    AudioSessionStateActive = 1,
    AudioSessionStateExpired = 2,
};

enum AudioSessionDisconnectReason {
    DisconnectReasonDeviceRemoval = 0,
    DisconnectReasonServerShutdown = 1,
    DisconnectReasonFormatChanged = 2,
    DisconnectReasonSessionLogoff = 3,
    DisconnectReasonSessionDisconnected = 4,
    DisconnectReasonExclusiveModeOverride = 5,
};

struct IAudioSessionEvents : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR newIconPath, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD channelCount, float newChannelVolumeArray[],
                                                             DWORD changedChannel, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID newGroupingParam, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionEvents, 0x24918ACC, 0x64B3, 0x37C1, {0x8C, 0xA9, 0x74, 0xA6, 0x6E, 0x99, 0x57, 0xA8})
constexpr IID IID_IAudioSessionEvents = __uuidof(IAudioSessionEvents);

struct IAudioSessionControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* displayName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR value, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* iconPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR value, LPCGUID eventContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* groupingParam) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID groupingParam, LPCGUID eventContext) = 0;
    // E_POINTER for a null handler; registering one handler twice is refused
    // with E_INVALIDARG; unregistering an unknown one gives E_NOTFOUND.
    virtual HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents* newNotifications) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents* newNotifications) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionControl, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x30})
