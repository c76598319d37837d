#include "win/MAEndpointBackend.h"

#include "MemoryUtils/StringConversions.h"
#include "win/WbemHelpers.h"

#include <windows.h>

#include <audioclient.h>
#include <functiondiscoverykeys.h>
#include <handleapi.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <synchapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Nivra::NativeUtils::Win {

namespace {

// 100 ns units: a 20 ms shared buffer, twice the endpoint's period.
constexpr REFERENCE_TIME kBufferDuration = 200000;
// How long the data loop waits for a packet before it looks at the device's state again.
constexpr DWORD kWaitMs = 100;

struct CoTaskMemDeleter {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};

struct Stream {
    ScopedCom<IAudioClient> client;
    ScopedCom<IAudioCaptureClient> capture;
    HANDLE dataReady = nullptr;
    ma_uint32 bytesPerFrame = 0;
    std::wstring endpointId;
    bool comInitialized = false;

    ~Stream() {
        capture.reset();
        client.reset();
        if (dataReady != nullptr) {
            CloseHandle(dataReady);
        }
    }
};

// ma_device keeps no slot for a custom back end's own state.
std::mutex streamsMutex;
std::map<const ma_device*, std::shared_ptr<Stream>> streams;

std::shared_ptr<Stream> StreamOf(const ma_device* device) {
    std::lock_guard lock(streamsMutex);
    const auto it = streams.find(device);
    return it == streams.end() ? nullptr : it->second;
}

ScopedCom<IMMDeviceEnumerator> Enumerator() {
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator)))) {
        return nullptr;
    }
    return ScopedCom<IMMDeviceEnumerator>(enumerator);
}

std::wstring IdOf(IMMDevice& device) {
    LPWSTR id = nullptr;
    if (FAILED(device.GetId(&id)) || id == nullptr) {
        return {};
    }
    std::wstring text(id);
    CoTaskMemFree(id);
    return text;
}

std::string NameOf(IMMDevice& device) {
    IPropertyStore* rawStore = nullptr;
    if (FAILED(device.OpenPropertyStore(STGM_READ, &rawStore))) {
        return {};
    }
    const ScopedCom<IPropertyStore> store(rawStore);
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR) {
        name = Utils::WideToUtf8(value.pwszVal);
    }
    PropVariantClear(&value);
    return name;
}

std::wstring DefaultCaptureId(IMMDeviceEnumerator& enumerator) {
    IMMDevice* device = nullptr;
    if (FAILED(enumerator.GetDefaultAudioEndpoint(eCapture, eConsole, &device))) {
        return {};
    }
    const ScopedCom<IMMDevice> owned(device);
    return IdOf(*owned);
}

ScopedCom<IMMDevice> Endpoint(IMMDeviceEnumerator& enumerator, const ma_device_id* id) {
    IMMDevice* device = nullptr;
    const HRESULT result = id == nullptr ? enumerator.GetDefaultAudioEndpoint(eCapture, eConsole, &device)
                                         : enumerator.GetDevice(Utils::Utf8ToWide(id->custom.s).c_str(), &device);
    return SUCCEEDED(result) ? ScopedCom<IMMDevice>(device) : nullptr;
}

ma_format FormatOf(const WAVEFORMATEX& format) {
    bool isFloat = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        isFloat = extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    if (isFloat) {
        return format.wBitsPerSample == 32 ? ma_format_f32 : ma_format_unknown;
    }
    switch (format.wBitsPerSample) {
        case 8: return ma_format_u8;
        case 16: return ma_format_s16;
        case 24: return ma_format_s24;
        case 32: return ma_format_s32;
        default: return ma_format_unknown;
    }
}

// Cut to fit, always NUL-terminated.
void CopyText(char* target, std::size_t capacity, const std::string& text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void Describe(IMMDevice& device, bool isDefault, ma_device_info& info) {
    std::memset(&info, 0, sizeof(info));
    const std::string id = Utils::WideToUtf8(IdOf(device));
    CopyText(info.id.custom.s, sizeof(info.id.custom.s), id);
    CopyText(info.name, sizeof(info.name), NameOf(device));
    info.isDefault = isDefault ? MA_TRUE : MA_FALSE;
    IAudioClient* rawClient = nullptr;
    if (FAILED(device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&rawClient)))) {
        return;
    }
    const ScopedCom<IAudioClient> client(rawClient);
    WAVEFORMATEX* rawFormat = nullptr;
    if (SUCCEEDED(client->GetMixFormat(&rawFormat)) && rawFormat != nullptr) {
        const std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> format(rawFormat);
        info.nativeDataFormatCount = 1;
        info.nativeDataFormats[0].format = FormatOf(*format);
        info.nativeDataFormats[0].channels = format->nChannels;
        info.nativeDataFormats[0].sampleRate = format->nSamplesPerSec;
    }
}

ma_result OnContextInit(ma_context*, const ma_context_config*, ma_backend_callbacks*) { return MA_SUCCESS; }

ma_result OnContextUninit(ma_context*) { return MA_SUCCESS; }

ma_result OnContextEnumerateDevices(ma_context* context, ma_enum_devices_callback_proc callback, void* userData) {
    const ComApartmentScope com(COINIT_MULTITHREADED);
    const auto enumerator = Enumerator();
    if (!enumerator) {
        return MA_FAILED_TO_INIT_BACKEND;
    }
    IMMDeviceCollection* rawCollection = nullptr;
    if (FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &rawCollection))) {
        return MA_ERROR;
    }
    const ScopedCom<IMMDeviceCollection> collection(rawCollection);
    const std::wstring defaultId = DefaultCaptureId(*enumerator);
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* rawDevice = nullptr;
        if (FAILED(collection->Item(i, &rawDevice))) {
            continue;
        }
        const ScopedCom<IMMDevice> device(rawDevice);
        ma_device_info info;
        Describe(*device, IdOf(*device) == defaultId, info);
        if (callback(context, ma_device_type_capture, &info, userData) == MA_FALSE) {
            break;
        }
    }
    return MA_SUCCESS;
}

ma_result OnContextGetDeviceInfo(ma_context*, ma_device_type type, const ma_device_id* id, ma_device_info* info) {
    if (type != ma_device_type_capture) {
        return MA_DEVICE_TYPE_NOT_SUPPORTED;
    }
    const ComApartmentScope com(COINIT_MULTITHREADED);
    const auto enumerator = Enumerator();
    const auto device = enumerator ? Endpoint(*enumerator, id) : nullptr;
    if (!device) {
        return MA_NO_DEVICE;
    }
    Describe(*device, IdOf(*device) == DefaultCaptureId(*enumerator), *info);
    return MA_SUCCESS;
}

ma_result OnDeviceInit(ma_device* device, const ma_device_config* config, ma_device_descriptor*,
                       ma_device_descriptor* capture) {
    if (config->deviceType != ma_device_type_capture) {
        return MA_DEVICE_TYPE_NOT_SUPPORTED;
    }
    const ComApartmentScope com(COINIT_MULTITHREADED);
    const auto enumerator = Enumerator();
    const auto endpoint = enumerator ? Endpoint(*enumerator, capture->pDeviceID) : nullptr;
    if (!endpoint) {
        return MA_NO_DEVICE;
    }
    auto stream = std::make_shared<Stream>();
    stream->endpointId = IdOf(*endpoint);
    IAudioClient* rawClient = nullptr;
    if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&rawClient)))) {
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    stream->client.reset(rawClient);
    WAVEFORMATEX* rawFormat = nullptr;
    if (FAILED(stream->client->GetMixFormat(&rawFormat)) || rawFormat == nullptr) {
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    const std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> format(rawFormat);
    const ma_format sampleFormat = FormatOf(*format);
    if (sampleFormat == ma_format_unknown) {
        return MA_FORMAT_NOT_SUPPORTED;
    }
    if (FAILED(stream->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                          kBufferDuration, 0, format.get(), nullptr))) {
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    stream->dataReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IAudioCaptureClient* rawCapture = nullptr;
    if (stream->dataReady == nullptr || FAILED(stream->client->SetEventHandle(stream->dataReady)) ||
        FAILED(stream->client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&rawCapture)))) {
        return MA_FAILED_TO_OPEN_BACKEND_DEVICE;
    }
    stream->capture.reset(rawCapture);
    stream->bytesPerFrame = format->nBlockAlign;
    capture->format = sampleFormat;
    capture->channels = format->nChannels;
    capture->sampleRate = format->nSamplesPerSec;
    ma_channel_map_init_standard(ma_standard_channel_map_microsoft, capture->channelMap, MA_MAX_CHANNELS,
                                 capture->channels);
    // One endpoint period, 10 ms.
    capture->periodSizeInFrames = format->nSamplesPerSec / 100;
    capture->periodCount = 2;
    std::lock_guard lock(streamsMutex);
    streams[device] = std::move(stream);
    return MA_SUCCESS;
}

ma_result OnDeviceUninit(ma_device* device) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(streamsMutex);
        const auto it = streams.find(device);
        if (it != streams.end()) {
            stream = std::move(it->second);
            streams.erase(it);
        }
    }
    return MA_SUCCESS;
}

ma_result OnDeviceStart(ma_device* device) {
    const auto stream = StreamOf(device);
    if (!stream) {
        return MA_INVALID_OPERATION;
    }
    stream->comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    return SUCCEEDED(stream->client->Start()) ? MA_SUCCESS : MA_FAILED_TO_START_BACKEND_DEVICE;
}

ma_result OnDeviceStop(ma_device* device) {
    const auto stream = StreamOf(device);
    if (!stream) {
        return MA_INVALID_OPERATION;
    }
    stream->client->Stop();
    if (stream->comInitialized) {
        stream->comInitialized = false;
        CoUninitialize();
    }
    return MA_SUCCESS;
}

ma_result OnDeviceDataLoop(ma_device* device) {
    const auto stream = StreamOf(device);
    if (!stream) {
        return MA_INVALID_OPERATION;
    }
    while (ma_device_get_state(device) == ma_device_state_started) {
        WaitForSingleObject(stream->dataReady, kWaitMs);
        while (ma_device_get_state(device) == ma_device_state_started) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(stream->capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) {
                return MA_ERROR;
            }
            if (frames == 0) {
                stream->capture->ReleaseBuffer(0);
                break;
            }
            if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
                std::memset(data, 0, std::size_t{frames} * stream->bytesPerFrame);
            }
            ma_device_handle_backend_data_callback(device, nullptr, data, frames);
            stream->capture->ReleaseBuffer(frames);
        }
    }
    return MA_SUCCESS;
}

ma_result OnDeviceDataLoopWakeup(ma_device* device) {
    if (const auto stream = StreamOf(device)) {
        SetEvent(stream->dataReady);
    }
    return MA_SUCCESS;
}

}  // namespace

ma_backend_callbacks MAEndpointBackend() {
    ma_backend_callbacks callbacks{};
    callbacks.onContextInit = OnContextInit;
    callbacks.onContextUninit = OnContextUninit;
    callbacks.onContextEnumerateDevices = OnContextEnumerateDevices;
    callbacks.onContextGetDeviceInfo = OnContextGetDeviceInfo;
    callbacks.onDeviceInit = OnDeviceInit;
    callbacks.onDeviceUninit = OnDeviceUninit;
    callbacks.onDeviceStart = OnDeviceStart;
    callbacks.onDeviceStop = OnDeviceStop;
    callbacks.onDeviceDataLoop = OnDeviceDataLoop;
    callbacks.onDeviceDataLoopWakeup = OnDeviceDataLoopWakeup;
    return callbacks;
}

}  // namespace Nivra::NativeUtils::Win
