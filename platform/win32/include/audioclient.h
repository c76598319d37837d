#pragma once
// Shared-mode audio streams of the simulated endpoints.
//
// A started stream is served by the machine's clock thread once per device period
// (10 ms of audio): a capture stream receives one packet of the endpoint's audio, a
// render stream hands one period of what was written to the endpoint; then the
// stream's event, when one is set, is signalled on the clock thread.
//
// Threads: every method may be called on any thread.
#include <objbase.h>
#include <mmreg.h>
#include <ksmedia.h>
#include <audioclientactivationparams.h>

using REFERENCE_TIME = LONGLONG;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD AUDCLNT_STREAMFLAGS_CROSSPROCESS = 0x00010000;
constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_STREAMFLAGS_NOPERSIST = 0x00080000;
constexpr DWORD AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000;
constexpr DWORD AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM = 0x80000000;

enum _AUDCLNT_BUFFERFLAGS {
    AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1,
    AUDCLNT_BUFFERFLAGS_SILENT = 0x2,
    AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4,
};

constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = NIVRA_HR(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = NIVRA_HR(0x88890002u);
constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = NIVRA_HR(0x88890003u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = NIVRA_HR(0x88890004u);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = NIVRA_HR(0x88890005u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = NIVRA_HR(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = NIVRA_HR(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = NIVRA_HR(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = NIVRA_HR(0x88890009u);
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = NIVRA_HR(0x8889000Au);
constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING = NIVRA_HR(0x8889000Bu);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = NIVRA_HR(0x8889000Eu);
constexpr HRESULT AUDCLNT_E_ENDPOINT_CREATE_FAILED = NIVRA_HR(0x8889000Fu);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = NIVRA_HR(0x88890010u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = NIVRA_HR(0x88890011u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = NIVRA_HR(0x88890014u);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_ERROR = NIVRA_HR(0x88890016u);
constexpr HRESULT AUDCLNT_E_BUFFER_ERROR = NIVRA_HR(0x88890018u);
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = NIVRA_HR(0x08890001u);
constexpr HRESULT AUDCLNT_S_NO_SINGLE_PROCESS = NIVRA_HR(0x0889000Du);

struct IAudioClient : IUnknown {
    // Shared mode only (exclusive gives AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED). The
    // format must be the endpoint's mix format unless AUTOCONVERTPCM is given or the
    // client captures a process; then any 16-bit or float PCM format is taken.
    virtual HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                                 REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                                 const WAVEFORMATEX* format, LPCGUID audioSessionGuid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* bufferFrames) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* paddingFrames) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                                        WAVEFORMATEX** closestMatch) = 0;
    // The mix format in memory of CoTaskMemAlloc (extensible layout).
    virtual HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** deviceFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    // S_FALSE when the stream was not running.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) = 0;
    // IAudioCaptureClient, IAudioRenderClient, IAudioSessionControl.
    virtual HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** service) = 0;
};
NIVRA_DECLARE_UUID(IAudioClient, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x20})

struct IAudioCaptureClient : IUnknown {
    // AUDCLNT_S_BUFFER_EMPTY with 0 frames when no packet waits.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* framesToRead, DWORD* flags,
                                                UINT64* devicePosition, UINT64* qpcPosition) = 0;
    // Frames must be 0 or the packet's whole frame count.
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 framesRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* framesInNextPacket) = 0;
};
NIVRA_DECLARE_UUID(IAudioCaptureClient, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x21})

struct IAudioRenderClient : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 framesRequested, BYTE** data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 framesWritten, DWORD flags) = 0;
};
NIVRA_DECLARE_UUID(IAudioRenderClient, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x22})
