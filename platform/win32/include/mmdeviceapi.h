#pragma once
// Audio endpoints of the simulated machine: the enumerator, collections, devices and
// endpoint notifications, and the asynchronous activation of process loopback.
//
// Threads: every object may be called from any thread. Endpoint notifications and
// activation completions arrive on the machine's notification thread, never on the
// caller's.
#include <objbase.h>
#include <propsys.h>

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2, EDataFlow_enum_count = 3 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2, ERole_enum_count = 3 };

constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

// The format the audio engine runs the endpoint at (VT_BLOB holding a WAVEFORMATEX
// or WAVEFORMATEXTENSIBLE).
constexpr PROPERTYKEY PKEY_AudioEngine_DeviceFormat{{0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}}, 0};
// The endpoint's form factor (VT_UI4, an EndpointFormFactor).
constexpr PROPERTYKEY PKEY_AudioEndpoint_FormFactor{{0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}}, 0};

enum EndpointFormFactor {
    RemoteNetworkDevice = 0,
    Speakers = 1,
    LineLevel = 2,
    Headphones = 3,
    Microphone = 4,
    Headset = 5,
    Handset = 6,
    UnknownDigitalPassthrough = 7,
    SPDIF = 8,
    DigitalAudioDisplayDevice = 9,
    UnknownFormFactor = 10,
    EndpointFormFactor_enum_count = 11,
};

struct IMMDevice : IUnknown {
    // Serves IAudioClient, IAudioMeterInformation, IAudioEndpointVolume and
    // IAudioSessionManager2. An endpoint that is not active gives
    // AUDCLNT_E_DEVICE_INVALIDATED.
    virtual HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD clsCtx, PROPVARIANT* activationParams,
                                               void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** properties) = 0;
    // The id in memory of CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD* state) = 0;
};
NIVRA_DECLARE_UUID(IMMDevice, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x10})

struct IMMEndpoint : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) = 0;
};
NIVRA_DECLARE_UUID(IMMEndpoint, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x11})

// A snapshot: endpoints added or removed later do not change it.
struct IMMDeviceCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) = 0;
};
NIVRA_DECLARE_UUID(IMMDeviceCollection, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x12})

struct IMMNotificationClient : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR deviceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR deviceId) = 0;
    // deviceId is null when no endpoint is the default any more.
    virtual HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) = 0;
};
NIVRA_DECLARE_UUID(IMMNotificationClient, 0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0})

struct IMMDeviceEnumerator : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                         IMMDeviceCollection** devices) = 0;
    // The default of that flow for that role; E_NOTFOUND when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};
NIVRA_DECLARE_UUID(IMMDeviceEnumerator, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x14})

class MMDeviceEnumerator;
NIVRA_DECLARE_UUID(MMDeviceEnumerator, 0x4E495652, 0x0000, 0x0003, {0x80, 0, 0, 0, 0, 0, 0, 0x01})
constexpr CLSID CLSID_MMDeviceEnumerator = __uuidof(MMDeviceEnumerator);

struct IActivateAudioInterfaceAsyncOperation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* activateResult, IUnknown** activatedInterface) = 0;
};
NIVRA_DECLARE_UUID(IActivateAudioInterfaceAsyncOperation, 0x4E495652, 0x0000, 0x0001,
                   {0x80, 0, 0, 0, 0, 0, 0, 0x15})

struct IActivateAudioInterfaceCompletionHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) = 0;
};
NIVRA_DECLARE_UUID(IActivateAudioInterfaceCompletionHandler, 0x4E495652, 0x0000, 0x0001,
                   {0x80, 0, 0, 0, 0, 0, 0, 0x16})

// The device path that activates the capture of one process tree's audio.
#define VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK L"VAD\\Process_Loopback"

extern "C" {
// Serves VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK with IAudioClient and activation
// parameters of the process-loopback kind. The handler is called once, on the
// machine's notification thread; the operation holds the handler until then.
NIVRA_WINAPI HRESULT WINAPI ActivateAudioInterfaceAsync(LPCWSTR deviceInterfacePath, REFIID riid,
                                                        PROPVARIANT* activationParams,
                                                        IActivateAudioInterfaceCompletionHandler* completionHandler,
                                                        IActivateAudioInterfaceAsyncOperation** operation);
}
