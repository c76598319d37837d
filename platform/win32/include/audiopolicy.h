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

// The session's identity as the audio service knows it. A session whose
// endpoint is gone answers AUDCLNT_E_DEVICE_INVALIDATED.
struct IAudioSessionControl2 : IAudioSessionControl {
    // Strings in memory of CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* identifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* identifier) = 0;
    // S_OK for a session of one process; AUDCLNT_S_NO_SINGLE_PROCESS, with the id
    // of the process that created it, for a session that spans several.
    virtual HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* processId) = 0;
    // S_OK for the system-sounds session, S_FALSE for any other.
    virtual HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL optOut) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionControl2, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x31})

// A snapshot of the endpoint's sessions: sessions created later do not change it.
struct IAudioSessionEnumerator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(int* sessionCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSession(int sessionIndex, IAudioSessionControl** session) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionEnumerator, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x32})

struct IAudioSessionNotification : IUnknown {
    // The session is the handler's to keep (AddRef) beyond the call.
    virtual HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* newSession) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionNotification, 0x641DD20B, 0x4D41, 0x49CC, {0xAB, 0xA3, 0x17, 0x4B, 0x94, 0x77, 0xBB, 0x08})

struct ISimpleAudioVolume;
struct IAudioVolumeDuckNotification;

struct IAudioSessionManager : IUnknown {
    // Per-session volume objects are not served here (E_NOTIMPL).
    virtual HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID sessionGuid, DWORD streamFlags,
                                                             IAudioSessionControl** session) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID sessionGuid, DWORD streamFlags,
                                                           ISimpleAudioVolume** audioVolume) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionManager, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x34})

// Session notifications of one endpoint. A handler is held (AddRef) from its
// registration until its unregistration, and is called on the machine's
// notification thread for every session created on the endpoint.
struct IAudioSessionManager2 : IAudioSessionManager {
    virtual HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** sessionEnum) = 0;
    // E_POINTER for a null handler.
    virtual HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification* sessionNotification) = 0;
    // E_NOTFOUND for a handler that is not registered.
    virtual HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification* sessionNotification) = 0;
    // Ducking is not served (E_NOTIMPL).
    virtual HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR sessionId,
                                                               IAudioVolumeDuckNotification* duckNotification) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification* duckNotification) = 0;
};
NIVRA_DECLARE_UUID(IAudioSessionManager2, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x35})
