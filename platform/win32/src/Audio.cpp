// The simulated Core Audio objects: enumerator, collections, devices, property
// stores, audio clients with their capture, render and session services, and the
// peak meter.
#include "Machine.h"

#include <endpointvolume.h>
#include <functiondiscoverykeys.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::detail {
namespace {

// A configured failure of a method: failures end the call, success codes are
// answered after the work is done.
struct Fault {
    // Empty when no outcome is configured for the method; the body then decides the result alone.
    std::optional<HRESULT> result;
    // Methods build their Fault before they check arguments, so a call that is then rejected for a
    // null pointer has been noted as well. The lookup of the configured result comes before the
    // note.
    explicit Fault(const char* name) : result(ComCallFault(name)) { NoteCall(); }
    // A configured success code such as S_FALSE does not count here: the method carries on and
    // hands the code out at its end through Or.
    bool Fails() const { return result && FAILED(*result); }
    // Meant for the last return of a method, once the work is done. With S_FALSE configured for
    // Start, the stream does run and the caller gets S_FALSE instead of S_OK.
    HRESULT Or(HRESULT value) const { return result ? *result : value; }
};

// 100-ns units of one period of 10 ms.
constexpr REFERENCE_TIME kPeriod = 100000;
// In the same units, so 30000 is 3 ms. It is only reported by GetDevicePeriod; Initialize does not
// compare its periodicity with it.
constexpr REFERENCE_TIME kMinimumPeriod = 30000;

// Under the machine's mutex.
HRESULT StreamState(const Stream& stream) {
    // A stopped service affects the whole machine, so it is reported ahead of the state of a
    // single stream or device.
    if (Machine::Get().audioServiceStopped) {
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    if (stream.invalidated) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    // A process loopback stream has no endpoint, hence the null test. Such a stream fails only
    // through the stopped service or its own invalidated flag. For a device stream, leaving the
    // active state is as final as invalidation for as long as it lasts.
    if (stream.endpoint && (stream.endpoint->invalidated || stream.endpoint->config.state != DEVICE_STATE_ACTIVE)) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return S_OK;
}

// One value of a property store.
struct PropertyValue {
    // Selects the field that GetValue reads: text for VT_LPWSTR, blob for VT_BLOB, guid for
    // VT_CLSID and number for anything else.
    VARTYPE type = VT_EMPTY;
    std::wstring text;
    std::vector<BYTE> blob;
    GUID guid{};
    ULONG number = 0;
};

// A read-only snapshot of an endpoint's properties. The values are handed over when the store is
// opened and do not change afterwards, so the methods need no lock and later changes to the
// endpoint's configuration do not show.
class PropertyStore : public ComObject<PropertyStore, IPropertyStore> {
public:
    static constexpr const char* kName = "IPropertyStore";
    explicit PropertyStore(std::vector<std::pair<PROPERTYKEY, PropertyValue>> values) : values(std::move(values)) {}

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = static_cast<DWORD>(values.size());
        return S_OK;
    }
    // Indexes follow the order in which PropertiesOf added the values. That order shifts when an
    // optional property is absent, so callers should look values up by key.
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
        if (key == nullptr) {
            return E_POINTER;
        }
        // The index is unsigned, so this one test covers the range: with three values, 0 to 2 pass
        // and 3 is refused.
        if (index >= values.size()) {
            return E_INVALIDARG;
        }
        *key = values[index].first;
        return S_OK;
    }
    // A key that the store lacks is no error: the call succeeds and the value stays VT_EMPTY. The
    // blob and the GUID are fresh CoTaskMemAlloc copies that belong to the caller, who frees them
    // with PropVariantClear.
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        Fault fault("IPropertyStore::GetValue");
        if (value == nullptr) {
            return E_POINTER;
        }
        // Done before the configured failure is answered, so that the caller can clear the variant
        // whatever the result.
        PropVariantInit(value);
        if (fault.Fails()) {
            return *fault.result;
        }
        // The break statements below leave the switch and not this loop. PropertiesOf adds a key
        // at most once, so at most one entry fills the value.
        for (const auto& [k, stored] : values) {
            if (!(k == key)) {
                continue;
            }
            value->vt = stored.type;
            switch (stored.type) {
                case VT_LPWSTR:
                    value->pwszVal = TaskString(stored.text);
                    break;
                case VT_BLOB:
                    value->blob.cbSize = static_cast<ULONG>(stored.blob.size());
                    value->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(stored.blob.size()));
                    std::memcpy(value->blob.pBlobData, stored.blob.data(), stored.blob.size());
                    break;
                case VT_CLSID:
                    value->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
                    *value->puuid = stored.guid;
                    break;
                // Numbers land here; PropertiesOf stores them as VT_UI4, which matches ulVal.
                default:
                    value->ulVal = stored.number;
                    break;
            }
        }
        return fault.Or(S_OK);
    }
    // Writes are refused for any key, whatever access mode was passed to OpenPropertyStore.
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, const PROPVARIANT&) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

private:
    std::vector<std::pair<PROPERTYKEY, PropertyValue>> values;
};

// The properties an endpoint's store holds; under the machine's mutex.
std::vector<std::pair<PROPERTYKEY, PropertyValue>> PropertiesOf(const EndpointConfig& config) {
    // Two values are always present and four are optional, so a store holds between two and six.
    std::vector<std::pair<PROPERTYKEY, PropertyValue>> values;
    const auto text = [](std::wstring value) {
        PropertyValue property;
        property.type = VT_LPWSTR;
        property.text = std::move(value);
        return property;
    };
    values.emplace_back(PKEY_Device_FriendlyName, text(config.name));
    // The description depends on the direction alone; the configured name appears only in the
    // friendly name.
    values.emplace_back(PKEY_Device_DeviceDesc, text(config.flow == eRender ? L"Speakers" : L"Microphone"));
    // An absent optional value is left out instead of being stored empty, so GetCount does not
    // include it and GetValue answers VT_EMPTY.
    if (!config.interfaceName.empty()) {
        values.emplace_back(PKEY_DeviceInterface_FriendlyName, text(config.interfaceName));
    }
    if (config.hasDeviceFormat) {
        const WAVEFORMATEXTENSIBLE wave = WaveFromFormat(config.format);
        PropertyValue format;
        format.type = VT_BLOB;
        const auto* bytes = reinterpret_cast<const BYTE*>(&wave);
        // The length comes from the header itself: WAVEFORMATEX takes 18 bytes and cbSize tells
        // how many follow. A cbSize of 22, as for WAVEFORMATEXTENSIBLE, gives a blob of 40 bytes.
        format.blob.assign(bytes, bytes + sizeof(WAVEFORMATEX) + wave.Format.cbSize);
        values.emplace_back(PKEY_AudioEngine_DeviceFormat, std::move(format));
    }
    if (config.containerId) {
        PropertyValue container;
        container.type = VT_CLSID;
        container.guid = *config.containerId;
        values.emplace_back(PKEY_Device_ContainerId, container);
    }
    if (config.formFactor) {
        PropertyValue formFactor;
        formFactor.type = VT_UI4;
        formFactor.number = *config.formFactor;
        values.emplace_back(PKEY_AudioEndpoint_FormFactor, formFactor);
    }
    return values;
}

// Reads the level of an endpoint that it shares with the machine. The shared pointer keeps the
// endpoint alive, but the device can still be invalidated in the meantime, so that is tested on
// each reading.
class Meter : public ComObject<Meter, IAudioMeterInformation> {
public:
    static constexpr const char* kName = "IAudioMeterInformation";
    explicit Meter(std::shared_ptr<Endpoint> endpoint) : endpoint(std::move(endpoint)) {}

    // A peakOverride, when set, wins over the last peak recorded for the endpoint. On failure the
    // caller's value is left untouched.
    HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) override {
        Fault fault("IAudioMeterInformation::GetPeakValue");
        if (peak == nullptr) {
            return E_POINTER;
        }
        if (fault.Fails()) {
            return *fault.result;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        if (endpoint->invalidated || endpoint->config.state != DEVICE_STATE_ACTIVE) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *peak = endpoint->peakOverride.value_or(endpoint->lastPeak);
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        // The channel count comes from the shared configuration, so it is read under the mutex
        // even though it is a single field.
        std::lock_guard lock(Machine::Get().mutex);
        *count = endpoint->config.format.channels;
        return S_OK;
    }
    // The endpoint has one peak for all its channels, so the same value is repeated. The caller's
    // array needs room for count floats; a count of 0 writes nothing.
    HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) override {
        if (peaks == nullptr) {
            return E_POINTER;
        }
        float peak = 0.0f;
        // GetPeakValue takes the machine's mutex itself, so it is called without holding it. A
        // failure configured for GetPeakValue therefore shows up here too, while a configured
        // success code is replaced by S_OK.
        const HRESULT hr = GetPeakValue(&peak);
        if (FAILED(hr)) {
            return hr;
        }
        std::fill(peaks, peaks + count, peak);
        return S_OK;
    }
    // A mask of zero tells the caller that no metering is done in hardware.
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
        if (mask == nullptr) {
            return E_POINTER;
        }
        *mask = 0;
        return S_OK;
    }

private:
    std::shared_ptr<Endpoint> endpoint;
};

// State and handlers belong to the stream's session, so controls obtained from the same client
// agree on them. The display name is kept in this object, so another control starts with an empty
// one.
class SessionControl : public ComObject<SessionControl, IAudioSessionControl> {
public:
    static constexpr const char* kName = "IAudioSessionControl";
    explicit SessionControl(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override {
        if (state == nullptr) {
            return E_POINTER;
        }
        // Start and Stop change the state under the same mutex.
        std::lock_guard lock(Machine::Get().mutex);
        *state = stream->session->state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) override {
        if (name == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *name = TaskString(displayName);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR value, LPCGUID) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        displayName = value;
        return S_OK;
    }
    // The answer is an empty string, not a null pointer, because the setter below accepts a path
    // without storing it.
    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) override {
        if (path == nullptr) {
            return E_POINTER;
        }
        *path = TaskString(L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return S_OK; }
    // As with the icon path, SetGroupingParam keeps nothing, so the answer is GUID_NULL at all
    // times.
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* grouping) override {
        if (grouping == nullptr) {
            return E_POINTER;
        }
        *grouping = GUID_NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents* handler) override {
        Fault fault("IAudioSessionControl::RegisterAudioSessionNotification");
        if (fault.Fails()) {
            return *fault.result;
        }
        // The mutex is not taken in this method, unlike in those above; the machine is handed the
        // session and the handler. Its failure goes back unchanged, ahead of any configured
        // success code.
        if (const HRESULT hr = Machine::Get().RegisterSessionHandler(*stream->session, handler); FAILED(hr)) {
            return hr;
        }
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents* handler) override {
        Fault fault("IAudioSessionControl::UnregisterAudioSessionNotification");
        // A configured failure ends the call before the machine is asked, so the handler stays
        // registered.
        if (fault.Fails()) {
            return *fault.result;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        if (const HRESULT hr = Machine::Get().UnregisterSessionHandler(*stream->session, handler); FAILED(hr)) {
            return hr;
        }
        return fault.Or(S_OK);
    }

private:
    std::shared_ptr<Stream> stream;
    // Read and written under the machine's mutex.
    std::wstring displayName;
};

// Hands out the stream's packets one at a time: GetBuffer lends the first one and ReleaseBuffer
// gives it back. The packetHeld flag sits in the shared stream, so two capture clients of the same
// stream cannot hold a packet at the same time.
class CaptureClient : public ComObject<CaptureClient, IAudioCaptureClient> {
public:
    static constexpr const char* kName = "IAudioCaptureClient";
    explicit CaptureClient(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                                        UINT64* qpcPosition) override {
        Fault fault("IAudioCaptureClient::GetBuffer");
        if (data == nullptr || frames == nullptr || flags == nullptr) {
            return E_POINTER;
        }
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        // The three required outputs are already cleared here, so a caller that ignores the
        // failure sees no data and no frames.
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // Until the lent packet is released, a second call is refused instead of lending the same
        // bytes twice.
        if (stream->packetHeld) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // This is a success code, so FAILED does not catch it; callers must compare the code or
        // look at the frame count. Nothing is held afterwards, so no ReleaseBuffer is due.
        if (stream->packets.empty()) {
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        // The caller reads the packet's own bytes, not a copy. The packet therefore has to stay in
        // the queue until ReleaseBuffer.
        auto& packet = stream->packets.front();
        *data = packet.data.data();
        *frames = static_cast<UINT32>(packet.data.size() / stream->blockAlign);
        *flags = packet.discontinuity ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0;
        // Silence is decided when the packet is read, not when it was queued: by the endpoint for
        // a device stream, by the target process for process loopback. Only the flag is added; the
        // bytes stay as they are.
        const bool silent = stream->endpoint ? stream->endpoint->packetsSilent
                                             : Machine::Get().silentProcesses.count(stream->targetProcess) != 0;
        if (silent) {
            *flags |= AUDCLNT_BUFFERFLAGS_SILENT;
        }
        // The two position outputs are optional, unlike the first three arguments.
        if (devicePosition != nullptr) {
            *devicePosition = packet.position;
        }
        if (qpcPosition != nullptr) {
            *qpcPosition = packet.qpc;
        }
        // Set last, so that no earlier return leaves the stream waiting for a release.
        stream->packetHeld = true;
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 framesRead) override {
        Fault fault("IAudioCaptureClient::ReleaseBuffer");
        // After a configured failure the packet is still held, so the next GetBuffer answers
        // AUDCLNT_E_OUT_OF_ORDER until a release succeeds.
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        if (!stream->packetHeld) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        const auto packetFrames = static_cast<UINT32>(stream->packets.front().data.size() / stream->blockAlign);
        // A packet is taken whole or not at all. For one of 480 frames, 480 and 0 are accepted,
        // while 240 is refused and leaves the packet held, so the caller can release again with a
        // proper count.
        if (framesRead != 0 && framesRead != packetFrames) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        stream->packetHeld = false;
        // Releasing 0 frames leaves the packet at the front, and the next GetBuffer lends it
        // again. Otherwise it is removed, which ends the life of the pointer that GetBuffer gave
        // out.
        if (framesRead != 0) {
            stream->position += packetFrames;
            stream->packets.pop_front();
        }
        return fault.Or(S_OK);
    }
    // May be called while a packet is held. It then reports that same packet, because it leaves
    // the queue only on release. The result is 0 when nothing is queued.
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        Fault fault("IAudioCaptureClient::GetNextPacketSize");
        if (frames == nullptr) {
            return E_POINTER;
        }
        *frames = 0;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        if (!stream->packets.empty()) {
            *frames = static_cast<UINT32>(stream->packets.front().data.size() / stream->blockAlign);
        }
        return fault.Or(S_OK);
    }

private:
    std::shared_ptr<Stream> stream;
};

// Takes sound in two steps: GetBuffer lends the stream's scratch buffer and ReleaseBuffer appends
// what was written there to the queue. As in capture, the held flag is in the shared stream and
// allows one loan at a time.
class RenderClient : public ComObject<RenderClient, IAudioRenderClient> {
public:
    static constexpr const char* kName = "IAudioRenderClient";
    explicit RenderClient(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
        Fault fault("IAudioRenderClient::GetBuffer");
        if (data == nullptr) {
            return E_POINTER;
        }
        *data = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        if (stream->renderHeld) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // Only the free part of the buffer may be requested: with 960 frames in all and 480
        // queued, 480 are granted and 481 refused. The sum is 64-bit because a frame count near
        // the 32-bit maximum would otherwise wrap round and pass.
        if (std::uint64_t{frames} + stream->PaddingFrames() > stream->bufferFrames) {
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        stream->renderHeld = true;
        // Kept as the upper limit for the matching ReleaseBuffer. Initialize sized the scratch
        // buffer for the whole bufferFrames, so any granted request fits.
        stream->requestedFrames = frames;
        *data = stream->scratch.data();
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override {
        Fault fault("IAudioRenderClient::ReleaseBuffer");
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            // The loan is dropped even though the call fails, so a stream that died between the
            // two calls is not left with an open buffer. The capture side keeps its flag in this
            // case.
            stream->renderHeld = false;
            return hr;
        }
        if (!stream->renderHeld) {
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        // Releasing fewer frames than requested is allowed, down to 0, which queues nothing. Too
        // many are refused and the loan stays open, so the call can be repeated with a smaller
        // count.
        if (frames > stream->requestedFrames) {
            return AUDCLNT_E_INVALID_SIZE;
        }
        stream->renderHeld = false;
        const std::uint64_t bytes = std::uint64_t{frames} * stream->blockAlign;
        // With the silent flag the content of the scratch buffer is ignored and zeros are queued.
        // The caller need not clear the buffer, which may still hold an earlier block.
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
            stream->queued.insert(stream->queued.end(), bytes, BYTE{0});
        } else {
            // The copy starts at the beginning of the scratch buffer, where GetBuffer pointed. The
            // queued bytes count as padding from here on and reduce what the next GetBuffer
            // grants.
            stream->queued.insert(stream->queued.end(), stream->scratch.begin(),
                                  stream->scratch.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
        return fault.Or(S_OK);
    }

private:
    std::shared_ptr<Stream> stream;
};

// Drives the life of one stream: Initialize fixes the format and buffer, SetEventHandle is needed
// next when event callbacks were asked for, and GetService and Start follow. The services share
// the stream, so they keep it alive when the client is gone.
class AudioClient : public ComObject<AudioClient, IAudioClient> {
public:
    static constexpr const char* kName = "IAudioClient";
    explicit AudioClient(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}
    ~AudioClient() override {
        // A service object may hold the stream beyond this point, so it has to be stopped
        // explicitly. Unlike Stop, this neither changes the session's state nor tells its
        // handlers.
        std::lock_guard lock(Machine::Get().mutex);
        stream->running = false;
    }

    // Every check comes before the first write to the stream, so a refused call leaves it
    // uninitialized and the caller may try again with other arguments.
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* wave, LPCGUID) override {
        Fault fault("IAudioClient::Initialize");
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        // Tested ahead of the arguments, so a second call gets this answer even with a null
        // format.
        if (stream->initialized) {
            return AUDCLNT_E_ALREADY_INITIALIZED;
        }
        if (wave == nullptr) {
            return E_POINTER;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // Null for a process loopback stream; the endpoint checks below are skipped for it.
        auto* endpoint = stream->endpoint.get();
        // Device::Activate lets a denied microphone through, so the refusal reaches the caller
        // here.
        if (endpoint != nullptr && endpoint->accessDenied) {
            return E_ACCESSDENIED;
        }
        if (shareMode != AUDCLNT_SHAREMODE_SHARED) {
            return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        }
        if (endpoint != nullptr && endpoint->exclusive) {
            return AUDCLNT_E_DEVICE_IN_USE;
        }
        const bool loopback = (streamFlags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
        // Loopback records what a render endpoint plays, so it makes no sense on a microphone.
        if (loopback && endpoint != nullptr && endpoint->config.flow != eRender) {
            return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
        }
        auto format = FormatFromWave(wave);
        if (!format) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        const bool convert = stream->processLoopback || (streamFlags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) != 0;
        // Without conversion the format must equal the endpoint's own. The order of the test
        // matters: convert is always true for process loopback, which has no endpoint to compare
        // with.
        if (!convert && !SameFormat(*format, endpoint->config.format)) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        stream->format = *format;
        stream->flags = streamFlags;
        stream->bufferDuration = bufferDuration;
        stream->periodicity = periodicity;
        stream->loopback = loopback;
        stream->blockAlign = BlockAlignOf(*format);
        // The frames in 10 ms, rounded down: 480 at 48000 Hz, 441 at 44100 Hz and 110 at 11025 Hz.
        stream->periodFrames = format->sampleRate / 100;
        // 64-bit: a long duration at a high rate overflows 32 bits on the way.
        const std::uint64_t requested =
            (static_cast<std::uint64_t>(std::max<REFERENCE_TIME>(bufferDuration, 0)) * format->sampleRate + 9999999) /
            10000000;
        // The duration is rounded up to whole frames, then held between one period and two
        // seconds. At 48000 Hz, 200000 units (20 ms) give 960 frames and 100001 units give 481. A
        // zero or negative duration gives 480, and five seconds are cut from 240000 to 96000.
        stream->bufferFrames = static_cast<UINT32>(std::clamp<std::uint64_t>(
            requested, stream->periodFrames, std::uint64_t{format->sampleRate} * 2));
        // Sized once for the largest possible request, so the pointer that RenderClient lends does
        // not move between GetBuffer and ReleaseBuffer.
        stream->scratch.assign(std::uint64_t{stream->bufferFrames} * stream->blockAlign, BYTE{0});
        // The other methods take this flag as proof that format, block size and buffer are set, so
        // it comes after them.
        stream->initialized = true;
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        if (frames == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        *frames = stream->bufferFrames;
        // The size is already written at this point, so the caller has it even when the stream has
        // failed since.
        return StreamState(*stream);
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
        if (latency == nullptr) {
            return E_POINTER;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        *latency = kPeriod;
        return StreamState(*stream);
    }
    // For a capture stream this is the amount waiting to be read, for a render stream the amount
    // still queued. PaddingFrames tells the two apart.
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
        Fault fault("IAudioClient::GetCurrentPadding");
        if (frames == nullptr) {
            return E_POINTER;
        }
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        *frames = stream->PaddingFrames();
        return fault.Or(S_OK);
    }
    // Needs no initialized stream and does not look at the stream's state, so it answers for an
    // invalidated device as well.
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* wave,
                                                WAVEFORMATEX** closest) override {
        if (closest != nullptr) {
            *closest = nullptr;
        }
        auto format = FormatFromWave(wave);
        std::lock_guard lock(Machine::Get().mutex);
        if (shareMode != AUDCLNT_SHAREMODE_SHARED || !format) {
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        // Process loopback takes any format that could be read. Testing it first also keeps the
        // missing endpoint from being used.
        if (stream->processLoopback || SameFormat(*format, stream->endpoint->config.format)) {
            return S_OK;
        }
        // The suggestion is the endpoint's own format. Format is the first member of the larger
        // structure, so the pointer given out is the start of the allocation and the caller can
        // pass it to CoTaskMemFree.
        if (closest != nullptr) {
            auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
            *copy = WaveFromFormat(stream->endpoint->config.format);
            *closest = &copy->Format;
        }
        // A success code that still means no: the format was understood but does not match. It is
        // returned even when the caller did not ask for a suggestion.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** wave) override {
        Fault fault("IAudioClient::GetMixFormat");
        if (wave == nullptr) {
            return E_POINTER;
        }
        *wave = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        // There is no endpoint whose format could be reported, so this must come before the copy
        // below. The caller has to choose a format itself and pass it to Initialize.
        if (stream->processLoopback) {
            return E_NOTIMPL;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // A full WAVEFORMATEXTENSIBLE is allocated because the header may announce extra bytes
        // after WAVEFORMATEX. The caller frees it with CoTaskMemFree.
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = WaveFromFormat(stream->endpoint->config.format);
        *wave = &copy->Format;
        return fault.Or(S_OK);
    }
    // Either pointer may be null when the caller wants just the other value. The periods are
    // constants, so no lock or initialized stream is needed.
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
        if (defaultPeriod != nullptr) {
            *defaultPeriod = kPeriod;
        }
        if (minimumPeriod != nullptr) {
            *minimumPeriod = kMinimumPeriod;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        Fault fault("IAudioClient::Start");
        if (fault.Fails()) {
            return *fault.result;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // A second Start is an error, whereas a second Stop is answered with S_FALSE.
        if (stream->running) {
            return AUDCLNT_E_NOT_STOPPED;
        }
        // A stream opened for event callbacks would have nothing to signal, so SetEventHandle must
        // come first.
        if ((stream->flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0 && stream->event == nullptr) {
            return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        }
        stream->running = true;
        // The session's state changes before the handlers are told, both under the mutex, so
        // GetState cannot give the old state after the notification.
        stream->session->state = AudioSessionStateActive;
        machine.NotifySessionLocked(stream->session,
                                    [](IAudioSessionEvents* h) { h->OnStateChanged(AudioSessionStateActive); });
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        Fault fault("IAudioClient::Stop");
        if (fault.Fails()) {
            return *fault.result;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // Stopping a stopped stream counts as success and sends no notification.
        if (!stream->running) {
            return S_FALSE;
        }
        stream->running = false;
        // Only an active session becomes inactive. If it has reached another state in the
        // meantime, such as expired, that state is kept and the handlers hear nothing.
        if (stream->session->state == AudioSessionStateActive) {
            stream->session->state = AudioSessionStateInactive;
            machine.NotifySessionLocked(stream->session,
                                        [](IAudioSessionEvents* h) { h->OnStateChanged(AudioSessionStateInactive); });
        }
        return fault.Or(S_OK);
    }
    // Works only on a stopped stream with no buffer on loan, and returns it to position zero.
    // Format, buffer size and event handle are kept, so Start can follow directly.
    HRESULT STDMETHODCALLTYPE Reset() override {
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        if (stream->running) {
            return AUDCLNT_E_NOT_STOPPED;
        }
        // Clearing the packets would destroy the bytes that a capture caller is still reading, so
        // the loan has to be returned first.
        if (stream->packetHeld || stream->renderHeld) {
            return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        }
        // Capture and render data are both dropped, so the direction need not be tested. The
        // packet numbering and the pending gap mark restart too, which keeps them in step with the
        // emptied queue.
        stream->packets.clear();
        stream->nextPacketPosition = 0;
        stream->gapBefore = false;
        stream->queued.clear();
        stream->position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
        Fault fault("IAudioClient::SetEventHandle");
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        // A handle is accepted only if Initialize was called with the event callback flag.
        if ((stream->flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) == 0) {
            return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        }
        if (event == nullptr || event == INVALID_HANDLE_VALUE) {
            return E_INVALIDARG;
        }
        // The handle is stored as given and not duplicated, so the caller must keep it open while
        // the stream can use it. A later call replaces it.
        stream->event = event;
        return fault.Or(S_OK);
    }
    // Each call creates a new object on the same stream. Its first reference becomes the caller's,
    // so no AddRef follows.
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override {
        Fault fault("IAudioClient::GetService");
        if (service == nullptr) {
            return E_POINTER;
        }
        *service = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        if (!stream->initialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        if (HRESULT hr = StreamState(*stream); FAILED(hr)) {
            return hr;
        }
        if (iid == __uuidof(IAudioCaptureClient)) {
            // A stream has one direction: capture streams, loopback included, give only a capture
            // client and all others only a render client. A session control is available for both.
            if (!stream->IsCapture()) {
                return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
            }
            *service = static_cast<IAudioCaptureClient*>(new CaptureClient(stream));
        } else if (iid == __uuidof(IAudioRenderClient)) {
            if (stream->IsCapture()) {
                return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
            }
            *service = static_cast<IAudioRenderClient*>(new RenderClient(stream));
        } else if (iid == __uuidof(IAudioSessionControl)) {
            *service = static_cast<IAudioSessionControl*>(new SessionControl(stream));
        } else {
            // The output was cleared above, so the caller gets a null pointer along with the
            // error.
            return E_NOINTERFACE;
        }
        return fault.Or(S_OK);
    }

private:
    std::shared_ptr<Stream> stream;
};

// A light handle on a shared endpoint. Several devices may refer to the same endpoint and then see
// the same state, and a device remains usable for GetId and GetState after the endpoint becomes
// inactive.
class Device : public ComObject<Device, IMMDevice, IMMEndpoint> {
public:
    static constexpr const char* kName = "IMMDevice";
    explicit Device(std::shared_ptr<Endpoint> endpoint) : endpoint(std::move(endpoint)) {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override {
        Fault fault("IMMDevice::Activate");
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        {
            // The lock covers the checks only and ends with this block, because NewAudioClient
            // below takes the same mutex to register its stream.
            std::lock_guard lock(Machine::Get().mutex);
            // A fault configured for this endpoint comes first, ahead of the stopped service,
            // denied access and invalidation.
            if (FAILED(endpoint->activationFault)) {
                return endpoint->activationFault;
            }
            if (Machine::Get().audioServiceStopped) {
                return AUDCLNT_E_SERVICE_NOT_RUNNING;
            }
            // A microphone that the privacy setting denies still gives its audio
            // client; the client's Initialize refuses.
            const bool clientOfCapture = iid == __uuidof(IAudioClient) && endpoint->config.flow == eCapture;
            if (endpoint->accessDenied && !clientOfCapture) {
                return E_ACCESSDENIED;
            }
            if (endpoint->invalidated || endpoint->config.state != DEVICE_STATE_ACTIVE) {
                return AUDCLNT_E_DEVICE_INVALIDATED;
            }
        }
        // The last branch casts because a session manager also serves for the older interface. An
        // unknown interface is refused only here, after the checks, so an inactive device answers
        // AUDCLNT_E_DEVICE_INVALIDATED for it instead.
        if (iid == __uuidof(IAudioClient)) {
            *object = NewAudioClient(endpoint);
        } else if (iid == __uuidof(IAudioMeterInformation)) {
            *object = static_cast<IAudioMeterInformation*>(new Meter(endpoint));
        } else if (iid == __uuidof(IAudioEndpointVolume)) {
            *object = NewEndpointVolume(endpoint);
        } else if (iid == __uuidof(IAudioSessionManager2)) {
            *object = NewSessionManager(endpoint);
        } else if (iid == __uuidof(IAudioSessionManager)) {
            *object = static_cast<IAudioSessionManager*>(NewSessionManager(endpoint));
        } else {
            return E_NOINTERFACE;
        }
        return fault.Or(S_OK);
    }
    // The access mode is ignored, since the store refuses writes anyway. The properties are
    // collected under the lock and the store keeps them without it.
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
        Fault fault("IMMDevice::OpenPropertyStore");
        if (store == nullptr) {
            return E_POINTER;
        }
        *store = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *store = new PropertyStore(PropertiesOf(endpoint->config));
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        Fault fault("IMMDevice::GetId");
        if (id == nullptr) {
            return E_POINTER;
        }
        *id = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *id = TaskString(endpoint->config.id);
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        Fault fault("IMMDevice::GetState");
        if (state == nullptr) {
            return E_POINTER;
        }
        if (fault.Fails()) {
            return *fault.result;
        }
        // Inactive endpoints are reported like any others, and the invalidated flag plays no part
        // in the answer.
        std::lock_guard lock(Machine::Get().mutex);
        *state = endpoint->config.state;
        return fault.Or(S_OK);
    }
    // Belongs to IMMEndpoint, which callers reach through QueryInterface on the device.
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
        Fault fault("IMMEndpoint::GetDataFlow");
        if (flow == nullptr) {
            return E_POINTER;
        }
        if (fault.Fails()) {
            return *fault.result;
        }
        std::lock_guard lock(Machine::Get().mutex);
        *flow = endpoint->config.flow;
        return fault.Or(S_OK);
    }

private:
    std::shared_ptr<Endpoint> endpoint;
};

// A fixed list of the endpoints that matched when it was made. Devices added later do not appear
// and indexes stay stable, so no lock is needed; the state of a listed endpoint can still change.
class Collection : public ComObject<Collection, IMMDeviceCollection> {
public:
    static constexpr const char* kName = "IMMDeviceCollection";
    explicit Collection(std::vector<std::shared_ptr<Endpoint>> endpoints) : endpoints(std::move(endpoints)) {}

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        Fault fault("IMMDeviceCollection::GetCount");
        if (count == nullptr) {
            return E_POINTER;
        }
        if (fault.Fails()) {
            return *fault.result;
        }
        *count = static_cast<UINT>(endpoints.size());
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
        Fault fault("IMMDeviceCollection::Item");
        // Lets a failure be configured for a single position: the name ending in Item:2 fails the
        // third device while the others still work.
        const std::string indexed = "IMMDeviceCollection::Item:" + std::to_string(index);
        Fault indexFault(indexed.c_str());
        if (device == nullptr) {
            return E_POINTER;
        }
        *device = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        // Comes before the range check, so a failure set for a position past the end is answered
        // as configured. A success code set for a position has no effect, as the last return uses
        // the general fault.
        if (indexFault.Fails()) {
            return *indexFault.result;
        }
        if (index >= endpoints.size()) {
            return E_INVALIDARG;
        }
        *device = new Device(endpoints[index]);
        return fault.Or(S_OK);
    }

private:
    std::vector<std::shared_ptr<Endpoint>> endpoints;
};

// Finds endpoints and manages notification clients. The machine's client list is shared by all
// enumerators, while registered remembers which entries came from this one, so that it removes no
// more than its own.
class Enumerator : public ComObject<Enumerator, IMMDeviceEnumerator> {
public:
    static constexpr const char* kName = "IMMDeviceEnumerator";
    ~Enumerator() override {
        std::vector<IMMNotificationClient*> mine;
        {
            auto& machine = Machine::Get();
            std::lock_guard lock(machine.mutex);
            for (auto* client : registered) {
                // One entry is removed per registration, so a client registered twice here is
                // removed twice, and one that another enumerator also registered keeps that entry.
                // A client no longer in the machine's list is not released here.
                auto found = std::find(machine.clients.begin(), machine.clients.end(), client);
                if (found != machine.clients.end()) {
                    machine.clients.erase(found);
                    mine.push_back(client);
                }
            }
        }
        // Done after the mutex is free, because the last Release may run the client's own
        // destructor, and that code could call back into the machine.
        for (auto* client : mine) {
            client->Release();
        }
    }

    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                                                 IMMDeviceCollection** devices) override {
        Fault fault("IMMDeviceEnumerator::EnumAudioEndpoints");
        if (devices == nullptr) {
            return E_POINTER;
        }
        *devices = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        // Bits outside the known device states are an error. A mask of 0 passes and matches
        // nothing.
        if (flow > eAll || (stateMask & ~DEVICE_STATEMASK_ALL) != 0) {
            return E_INVALIDARG;
        }
        std::vector<std::shared_ptr<Endpoint>> found;
        auto& machine = Machine::Get();
        {
            std::lock_guard lock(machine.mutex);
            for (const auto& endpoint : machine.endpoints) {
                // An endpoint matches if its state is among the bits asked for: active and
                // unplugged together give the mask 9, which admits the states 1 and 8 but not
                // disabled, 2.
                if ((flow == eAll || endpoint->config.flow == flow) && (endpoint->config.state & stateMask) != 0) {
                    found.push_back(endpoint);
                }
            }
        }
        *devices = new Collection(std::move(found));
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override {
        Fault fault("IMMDeviceEnumerator::GetDefaultAudioEndpoint");
        if (endpoint == nullptr) {
            return E_POINTER;
        }
        *endpoint = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        // There is no default for both directions at once, so eAll is refused here although
        // EnumAudioEndpoints takes it. The test also keeps the two indexes into the defaults table
        // within the known values.
        if (flow > eCapture || role > eCommunications) {
            return E_INVALIDARG;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        auto found = machine.FindLocked(machine.defaults[flow][role]);
        // A default that is missing, or set but not active, is reported as not found. GetDevice
        // below is different: it returns an endpoint in any state.
        if (!found || found->config.state != DEVICE_STATE_ACTIVE) {
            return E_NOTFOUND;
        }
        *endpoint = new Device(found);
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
        Fault fault("IMMDeviceEnumerator::GetDevice");
        if (id == nullptr || device == nullptr) {
            return E_POINTER;
        }
        *device = nullptr;
        if (fault.Fails()) {
            return *fault.result;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        auto found = machine.FindLocked(id);
        if (!found) {
            return E_NOTFOUND;
        }
        *device = new Device(found);
        return fault.Or(S_OK);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (client == nullptr) {
            return E_POINTER;
        }
        auto& machine = Machine::Get();
        std::lock_guard lock(machine.mutex);
        // One reference covers the entries in both lists, so exactly one Release is due when they
        // are removed. The same client may be registered more than once, each time with its own
        // reference.
        client->AddRef();
        machine.clients.push_back(client);
        registered.push_back(client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (client == nullptr) {
            return E_POINTER;
        }
        {
            auto& machine = Machine::Get();
            std::lock_guard lock(machine.mutex);
            auto found = std::find(machine.clients.begin(), machine.clients.end(), client);
            auto mine = std::find(registered.begin(), registered.end(), client);
            // Both lists must hold the client. One registered through another enumerator is not
            // found here and stays registered.
            if (found == machine.clients.end() || mine == registered.end()) {
                return E_NOTFOUND;
            }
            machine.clients.erase(found);
            registered.erase(mine);
        }
        // Outside the lock for the same reason as in the destructor: this may be the client's last
        // reference.
        client->Release();
        return S_OK;
    }

private:
    // Changed under the machine's mutex, together with the machine's client list. These pointers
    // hold no reference of their own beyond the one taken at registration.
    std::vector<IMMNotificationClient*> registered;
};

}  // namespace

// Loopback counts as capture although its endpoint renders. The endpoint is read last because a
// process loopback stream has none.
bool Stream::IsCapture() const { return processLoopback || loopback || endpoint->config.flow == eCapture; }

// The caller must hold the machine's mutex, since both queues are shared.
UINT32 Stream::PaddingFrames() const {
    // Guards the divisions below for a stream whose format has not been set.
    if (blockAlign == 0) {
        return 0;
    }
    // Packets may differ in size, so the bytes are added up first. Two packets of 1920 bytes with
    // a block of 4 bytes give 960 frames. A packet on loan is still queued and is counted.
    if (IsCapture()) {
        std::size_t bytes = 0;
        for (const auto& packet : packets) {
            bytes += packet.data.size();
        }
        return static_cast<UINT32>(bytes / blockAlign);
    }
    return static_cast<UINT32>(queued.size() / blockAlign);
}

// Must be called without the machine's mutex, which it takes to register the stream. The
// endpoint's list lets the machine reach the stream, while the new client shares its ownership.
IAudioClient* NewAudioClient(std::shared_ptr<Endpoint> endpoint) {
    auto stream = std::make_shared<Stream>();
    stream->endpoint = endpoint;
    {
        std::lock_guard lock(Machine::Get().mutex);
        endpoint->streams.push_back(stream);
    }
    return new AudioClient(std::move(stream));
}

// The endpoint stays null here; processLoopback tells the other methods not to look for one. The
// stream is listed with the machine instead of an endpoint, again under a lock taken here.
IAudioClient* NewProcessLoopbackClient(DWORD targetProcess, bool includeTargetTree) {
    auto stream = std::make_shared<Stream>();
    stream->processLoopback = true;
    stream->targetProcess = targetProcess;
    stream->includeTargetTree = includeTargetTree;
    {
        std::lock_guard lock(Machine::Get().mutex);
        Machine::Get().processStreams.push_back(stream);
    }
    return new AudioClient(std::move(stream));
}

HRESULT CreateDeviceEnumerator(REFIID iid, void** object) {
    auto* enumerator = new Enumerator();
    const HRESULT hr = enumerator->QueryInterface(iid, object);
    // QueryInterface took a reference for the caller, so the one from creation is given up. If the
    // interface was refused, this was the only reference and the enumerator is destroyed.
    enumerator->Release();
    return hr;
}

}  // namespace sim::detail
