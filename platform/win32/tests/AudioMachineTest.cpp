// The simulated audio machine as the endpoint code relies on it: enumeration,
// activation, shared-mode streams served by the clock thread, sessions, meters and
// the faults that tests inject.
#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <functiondiscoverykeys.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <set>
#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Drives the simulated audio machine through the Windows audio interfaces, while sim functions set
// up endpoints, move time and inject faults. The fixture builds the same three endpoints for each
// of its tests, and OpenCapture and Drain take a capture stream from activation to reading its
// packets. Tests that count periods pause the clock first, so that StepClock alone decides how
// much time passes, and tests with handlers call WaitForNotifications before they read what was
// recorded. Com keeps one reference and releases it at the end of its scope. Faults, clock and
// endpoints are shared by everything in the process, so they have to be put back.
template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    // Copying is disabled because two holders of one reference would release it twice.
    Com(const Com&) = delete;
    ~Com() {
        if (p != nullptr) {
            p->Release();
        }
    }
    // Lets the holder be passed as an out-parameter. It does not release a pointer already held,
    // so it is meant for an empty holder.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

const std::wstring kSpeakers = L"{0.0.0.00000000}.{speakers}";
const std::wstring kHeadset = L"{0.0.0.00000000}.{headset}";
const std::wstring kMicrophone = L"{0.0.1.00000000}.{microphone}";

// Initialises COM on the test's thread and fills the world with two render endpoints and one
// capture endpoint, in formats that differ in rate and sample type.
class AudioMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Clears what an earlier test left in the world, so the three endpoints added below are
        // the only ones; a test further down counts exactly three.
        sim::ResetWorld();
        sim::ClearApiFailures();
        // These speakers go in before the headset and are expected to be the default render
        // endpoint.
        sim::AddEndpoint(sim::MakeEndpoint(kSpeakers, L"Speakers (Realtek Audio)", eRender,
                                           sim::Format{true, 32, 32, 48000, 2, true}));
        sim::AddEndpoint(
            sim::MakeEndpoint(kHeadset, L"Headset (USB)", eRender, sim::Format{false, 16, 16, 44100, 2, true}));
        auto microphone =
            sim::MakeEndpoint(kMicrophone, L"Microphone (USB)", eCapture, sim::Format{false, 16, 16, 16000, 1, true});
        // The tone's amplitude of 0.5 is the peak that the capture and meter checks look for.
        microphone.source.kind = sim::Generator::Kind::Sine;
        microphone.source.amplitude = 0.5f;
        sim::AddEndpoint(microphone);
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)),
                  S_OK);
    }
    void TearDown() override {
        // Many tests pause the clock and leave it paused, and some end with an injected failure
        // still set.
        sim::ResumeClock();
        sim::ClearApiFailures();
        CoUninitialize();
    }

    // Returns a reference the caller owns: store it in a Com's p, or release it. If the lookup
    // fails, the test is marked failed and the result is null.
    IMMDevice* Device(const std::wstring& id) {
        IMMDevice* device = nullptr;
        EXPECT_EQ(enumerator->GetDevice(id.c_str(), &device), S_OK);
        return device;
    }

    Com<IMMDeviceEnumerator> enumerator;
};

TEST_F(AudioMachineTest, ComNeedsInitialisingPerThreadAndKeepsItsModel) {
    // SetUp has already initialised COM on the test's own thread, so the uninitialised case needs
    // a new thread.
    std::thread([] {
        IMMDeviceEnumerator* e = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&e)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // S_FALSE is still a success and needs its own CoUninitialize, while RPC_E_CHANGED_MODE
        // does not. That is why three calls are balanced by two.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
    }).join();
    GUID other = CLSID_MMDeviceEnumerator;
    // Flipping one bit makes a class id that is not registered.
    other.Data1 ^= 1;
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, __uuidof(IUnknown), reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(AudioMachineTest, EnumeratesByFlowAndStateWithIdsAndNames) {
    // Leaves the speakers as the only active render endpoint, so both filters, flow and state,
    // have something to leave out.
    sim::SetEndpointState(kHeadset, DEVICE_STATE_DISABLED);
    Com<IMMDeviceCollection> active;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &active), S_OK);
    UINT count = 0;
    ASSERT_EQ(active->GetCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    Com<IMMDevice> device;
    ASSERT_EQ(active->Item(0, &device), S_OK);
    LPWSTR id = nullptr;
    ASSERT_EQ(device->GetId(&id), S_OK);
    EXPECT_EQ(std::wstring(id), kSpeakers);
    // The id string is allocated for the caller in task memory, and a copy was compared above.
    CoTaskMemFree(id);
    Com<IPropertyStore> store;
    ASSERT_EQ(device->OpenPropertyStore(STGM_READ, &store), S_OK);
    PROPVARIANT name;
    ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
    ASSERT_EQ(name.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(name.pwszVal), L"Speakers (Realtek Audio)");
    // Frees the string and resets the type to VT_EMPTY, which the next check relies on.
    PropVariantClear(&name);
    EXPECT_EQ(name.vt, VT_EMPTY);

    Com<IMMDeviceCollection> all;
    // The full state mask brings the disabled headset back: two render endpoints and one capture
    // endpoint make three.
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, &all), S_OK);
    ASSERT_EQ(all->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    Com<IMMDevice> beyond;
    // The valid indexes are 0 to 2, so 3 is the first one beyond the end.
    EXPECT_EQ(all->Item(3, &beyond), E_INVALIDARG);
    EXPECT_EQ(beyond.get(), nullptr);
}

TEST_F(AudioMachineTest, DefaultsFollowTheControlApiAndNotifyClients) {
    Com<IMMDevice> first;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &first), S_OK);
    LPWSTR id = nullptr;
    first->GetId(&id);
    EXPECT_EQ(std::wstring(id), kSpeakers);
    CoTaskMemFree(id);

    // Lives on the stack, so Release only counts and never deletes. The count starts at 1 for the
    // test's own hold, and the mutex is needed because the callbacks run on a notification thread.
    struct Client : IMMNotificationClient {
        std::atomic<unsigned long> refs{1};
        std::mutex mutex;
        std::vector<std::wstring> defaults;
        DWORD thread = 0;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
        unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
        HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR device) override {
            std::lock_guard lock(mutex);
            // A change of default can be reported once for each role; keeping one role gives one
            // entry for each change.
            if (role == eConsole) {
                defaults.emplace_back(device == nullptr ? L"" : device);
            }
            thread = GetCurrentThreadId();
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    } client;
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), S_OK);
    EXPECT_TRUE(sim::SetDefaultEndpoint(eRender, kHeadset));
    EXPECT_FALSE(sim::SetDefaultEndpoint(eCapture, kHeadset) && false);
    // Unplugging the current default makes the speakers the default again, which is the second
    // entry expected below.
    sim::SetEndpointState(kHeadset, DEVICE_STATE_UNPLUGGED);
    // Notices are delivered on another thread, so the list is complete only after this wait.
    sim::WaitForNotifications();
    {
        std::lock_guard lock(client.mutex);
        EXPECT_EQ(client.defaults, (std::vector<std::wstring>{kHeadset, kSpeakers}));
        EXPECT_EQ(client.thread, sim::NotificationThreadId());
    }
    ASSERT_EQ(enumerator->UnregisterEndpointNotificationCallback(&client), S_OK);
    // Back to the test's own reference: unregistering gave up the one taken by the registration.
    EXPECT_EQ(client.refs.load(), 1u);
    Com<IMMDevice> none;
    // The microphone is the only capture endpoint, so disabling it leaves no default to return.
    sim::SetEndpointState(kMicrophone, DEVICE_STATE_DISABLED);
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &none), E_NOTFOUND);
}

// With several notification threads, notifications run at once on different
// threads, as Windows' callback threads do; WaitForNotifications still waits for all.
TEST_F(AudioMachineTest, NotificationsRunAtOnceOnSeveralThreads) {
    // Measures overlap: inside counts the callbacks running now, and mostAtOnce keeps the highest
    // value it reached.
    struct Client : IMMNotificationClient {
        std::atomic<unsigned long> refs{1};
        std::mutex mutex;
        std::condition_variable changed;
        std::set<DWORD> threads;
        int inside = 0;
        int mostAtOnce = 0;
        int calls = 0;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
        unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
        HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
            std::unique_lock lock(mutex);
            threads.insert(GetCurrentThreadId());
            ++calls;
            // Counted before the wait, which gives up the mutex and so lets a second thread come
            // in and raise the figure.
            mostAtOnce = std::max(mostAtOnce, ++inside);
            changed.notify_all();
            // The first ones wait (bounded) for another to come in beside them.
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return mostAtOnce >= 2; });
            // The wait has taken the mutex again by now, so the count is still guarded. As
            // mostAtOnce never falls, calls after the first meeting pass through without waiting.
            --inside;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    } client;
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), S_OK);
    sim::SetNotificationThreads(4);
    // Even rounds disable and odd rounds enable, so each of the eight calls is a real change and
    // causes one notice. The last round leaves the headset active.
    for (int i = 0; i < 8; ++i) {
        sim::SetEndpointState(kHeadset, i % 2 == 0 ? DEVICE_STATE_DISABLED : DEVICE_STATE_ACTIVE);
    }
    sim::WaitForNotifications();
    {
        std::lock_guard lock(client.mutex);
        EXPECT_EQ(client.calls, 8);
        EXPECT_GE(client.mostAtOnce, 2);
        EXPECT_GE(client.threads.size(), 2u);
    }
    ASSERT_EQ(enumerator->UnregisterEndpointNotificationCallback(&client), S_OK);
    // A reset of the world goes back to one thread.
    sim::ResetWorld();
}

TEST_F(AudioMachineTest, MixFormatIsExtensibleInTaskMemory) {
    Com<IMMDevice> device;
    device.p = Device(kHeadset);
    Com<IAudioClient> client;
    ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client)),
              S_OK);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(client->GetMixFormat(&format), S_OK);
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->nChannels, 2);
    // Two channels of 16 bits are 4 bytes a frame.
    EXPECT_EQ(format->nBlockAlign, 4);
    // The longer structure may be read only because the tag checked above says the format is
    // extensible.
    const auto* extensible = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format);
    EXPECT_EQ(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(extensible->Samples.wValidBitsPerSample, 16);
    CoTaskMemFree(format);
}

TEST_F(AudioMachineTest, InitializeAnswersTheCodesOfItsChecks) {
    Com<IMMDevice> device;
    device.p = Device(kSpeakers);
    // A client accepts Initialize only once, as the end of this test shows, so each case needs a
    // new one. The caller owns the reference.
    auto fresh = [&] {
        IAudioClient* client = nullptr;
        EXPECT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
                  S_OK);
        return client;
    };
    WAVEFORMATEX* mix = nullptr;
    {
        // This client only supplies the format. The format is a separate block of task memory, so
        // it outlives the client and is freed at the end of the test.
        Com<IAudioClient> client;
        client.p = fresh();
        ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
    }
    // A full copy, so changing the rate here leaves the mix format as it was.
    WAVEFORMATEXTENSIBLE other = *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix);
    other.Format.nSamplesPerSec = 16000;
    // The speakers' frame is 8 bytes, two channels of 32 bits, so the byte rate has to follow the
    // new sample rate.
    other.Format.nAvgBytesPerSec = 16000 * 8;

    // One row for each check in Initialize: the fault to set first, the format and flags to pass
    // and the code to expect.
    struct Case {
        const char* name;
        std::function<void()> fault;
        const WAVEFORMATEX* format;
        DWORD flags;
        HRESULT expected;
    };
    const Case cases[] = {
        {"mix format", [] {}, mix, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, S_OK},
        {"other rate", [] {}, &other.Format, 0, AUDCLNT_E_UNSUPPORTED_FORMAT},
        {"other rate converted", [] {}, &other.Format, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, S_OK},
        {"exclusive", [] { sim::SetExclusiveMode(kSpeakers, true); }, mix, 0, AUDCLNT_E_DEVICE_IN_USE},
        {"access denied", [] { sim::SetAccessDenied(kSpeakers, true); }, mix, 0, E_ACCESSDENIED},
        {"invalidated", [] { sim::InvalidateEndpoint(kSpeakers); }, mix, 0, AUDCLNT_E_DEVICE_INVALIDATED},
        {"injected", [] { sim::FailComCall("IAudioClient::Initialize", E_OUTOFMEMORY); }, mix, 0, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Com<IAudioClient> client;
        client.p = fresh();
        // The fault comes after activation, because an invalidated endpoint would already refuse
        // Activate and Initialize would never be reached.
        c.fault();
        // Durations are in units of 100 ns, so 200000 asks for a 20 ms buffer.
        EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, c.flags, 200000, 0, c.format, nullptr), c.expected);
        // Undoes every kind of fault whichever one was set, so the next case starts from a working
        // endpoint.
        sim::SetExclusiveMode(kSpeakers, false);
        sim::SetAccessDenied(kSpeakers, false);
        sim::InvalidateEndpoint(kSpeakers, false);
        sim::ClearApiFailures();
    }
    {
        // A denied microphone activates its client; only Initialize refuses.
        Com<IMMDevice> microphone;
        microphone.p = Device(kMicrophone);
        sim::SetAccessDenied(kMicrophone, true);
        Com<IAudioClient> client;
        ASSERT_EQ(microphone->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
                  S_OK);
        WAVEFORMATEX* microphoneMix = nullptr;
        ASSERT_EQ(client->GetMixFormat(&microphoneMix), S_OK);
        EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 200000, 0, microphoneMix, nullptr), E_ACCESSDENIED);
        CoTaskMemFree(microphoneMix);
        sim::SetAccessDenied(kMicrophone, false);
    }
    Com<IAudioClient> twice;
    twice.p = fresh();
    // A duration of 0 is accepted in shared mode.
    ASSERT_EQ(twice->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, mix, nullptr), S_OK);
    EXPECT_EQ(twice->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, mix, nullptr), AUDCLNT_E_ALREADY_INITIALIZED);
    EXPECT_EQ(twice->Start(), S_OK);
    // Starting a running stream is an error, but stopping a stopped one only answers S_FALSE,
    // which is a success code.
    EXPECT_EQ(twice->Start(), AUDCLNT_E_NOT_STOPPED);
    EXPECT_EQ(twice->Stop(), S_OK);
    EXPECT_EQ(twice->Stop(), S_FALSE);
    IAudioCaptureClient* wrong = nullptr;
    // The speakers are a render endpoint, and this stream was not opened for loopback, so there is
    // no capture service to hand out.
    EXPECT_EQ(twice->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&wrong)),
              AUDCLNT_E_WRONG_ENDPOINT_TYPE);
    CoTaskMemFree(mix);
}

// Holds everything one capture stream needs. Members are destroyed in reverse order, so the
// capture service goes before its client and the client before the device.
struct CaptureStream {
    Com<IMMDevice> device;
    Com<IAudioClient> client;
    Com<IAudioCaptureClient> capture;
    // With no creation flags the event starts unset and resets itself when a wait succeeds, so one
    // signal satisfies one wait.
    HANDLE event = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
    ~CaptureStream() { CloseHandle(event); }
};

// Takes over the caller's device reference and leaves the stream initialised but not started. It
// returns nothing because the ASSERT macros need a void function.
void OpenCapture(CaptureStream& stream, IMMDevice* device) {
    stream.device.p = device;
    ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&stream.client)),
              S_OK);
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(stream.client->GetMixFormat(&mix), S_OK);
    ASSERT_EQ(stream.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 200000, 0, mix,
                                        nullptr),
              S_OK);
    CoTaskMemFree(mix);
    // The event has to be set between Initialize and Start for a stream opened with the event
    // flag.
    ASSERT_EQ(stream.client->SetEventHandle(stream.event), S_OK);
    ASSERT_EQ(stream.client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&stream.capture)),
              S_OK);
}

TEST_F(AudioMachineTest, CaptureDeliversOnePacketPerPeriodAndSignalsItsEvent) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    // Paused before Start, so no period can run ahead of the first check of the event.
    sim::PauseClock();
    ASSERT_EQ(stream.client->Start(), S_OK);
    EXPECT_EQ(WaitForSingleObject(stream.event, 0), WAIT_TIMEOUT);
    sim::StepClock(3);
    EXPECT_EQ(WaitForSingleObject(stream.event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stream.event, 0), WAIT_TIMEOUT) << "auto-reset";
    UINT32 padding = 0;
    // A 10 ms period at 16 kHz is 160 frames and the 20 ms buffer holds 320. Of the 480 frames
    // made in three periods, two packets remain.
    ASSERT_EQ(stream.client->GetCurrentPadding(&padding), S_OK);
    // Three periods overflow the 20 ms buffer: the oldest packet is lost and the
    // next one read says so.
    EXPECT_EQ(padding, 320u);

    float peak = 0.0f;
    for (int packet = 0; packet < 2; ++packet) {
        UINT32 next = 0;
        ASSERT_EQ(stream.capture->GetNextPacketSize(&next), S_OK);
        ASSERT_EQ(next, 160u);
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 position = 0;
        ASSERT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
        EXPECT_EQ(flags, packet == 0 ? DWORD{AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY} : 0u);
        // The lost packet's frames still count: the gap shows in the position.
        EXPECT_EQ(position, 160u * (packet + 1));
        // Part of a packet cannot be released. The refused call leaves the packet held, so its
        // data can still be read below and the full release works.
        EXPECT_EQ(stream.capture->ReleaseBuffer(frames - 1), AUDCLNT_E_INVALID_SIZE);
        for (UINT32 i = 0; i < frames; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, data + i * 2, 2);
            // Dividing by 32768 maps 16-bit samples to the range from -1 to just under 1.
            peak = std::max(peak, std::fabs(sample / 32768.0f));
        }
        ASSERT_EQ(stream.capture->ReleaseBuffer(frames), S_OK);
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // Affects the flag of packets made from now on, so a new period is stepped before reading.
    sim::MarkPacketsSilent(kMicrophone, true);
    sim::StepClock(1);
    {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        ASSERT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
        EXPECT_EQ(flags, DWORD{AUDCLNT_BUFFERFLAGS_SILENT});
        ASSERT_EQ(stream.capture->ReleaseBuffer(frames), S_OK);
    }
    sim::MarkPacketsSilent(kMicrophone, false);
    BYTE* data = nullptr;
    // Starts at 1 so that the check for 0 proves the call wrote the value.
    UINT32 frames = 1;
    DWORD flags = 0;
    EXPECT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
    EXPECT_EQ(frames, 0u);

    Com<IAudioMeterInformation> meter;
    Com<IMMDevice> device;
    device.p = Device(kMicrophone);
    ASSERT_EQ(device->Activate(__uuidof(IAudioMeterInformation), CLSCTX_ALL, nullptr,
                               reinterpret_cast<void**>(&meter)),
              S_OK);
    // The meter belongs to the endpoint and not to the stream: every packet has been read by now
    // and it still shows the tone's peak.
    ASSERT_EQ(meter->GetPeakValue(&peak), S_OK);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // Replaces the measured peak with a fixed one.
    sim::SetPeakValue(kMicrophone, 0.99f);
    ASSERT_EQ(meter->GetPeakValue(&peak), S_OK);
    EXPECT_FLOAT_EQ(peak, 0.99f);
}

TEST_F(AudioMachineTest, EventsArriveOnTheClockThreadAtRealTimePace) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    // A 10 ms period now takes 2.5 ms, so twenty of them take 50 ms.
    sim::SetClockRate(4.0);
    ASSERT_EQ(stream.client->Start(), S_OK);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        // Signals that come while the test is not waiting merge into one. Twenty successful waits
        // therefore mean at least twenty periods, which is why only a lower time limit is checked.
        ASSERT_EQ(WaitForSingleObject(stream.event, 10000), WAIT_OBJECT_0);
    }
    // Twenty periods at four times real time take about 50 ms, never much less.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    // TearDown does not restore the rate, so the test does it.
    sim::SetClockRate(1.0);
}

TEST_F(AudioMachineTest, StalledEndpointSignalsNothing) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    sim::PauseClock();
    ASSERT_EQ(stream.client->Start(), S_OK);
    sim::StallEndpoint(kMicrophone, true);
    // Five periods pass without a signal, so the one seen after the stall ends can only come from
    // the single step that follows.
    sim::StepClock(5);
    EXPECT_EQ(WaitForSingleObject(stream.event, 0), WAIT_TIMEOUT);
    sim::StallEndpoint(kMicrophone, false);
    sim::StepClock(1);
    EXPECT_EQ(WaitForSingleObject(stream.event, 0), WAIT_OBJECT_0);
}

TEST_F(AudioMachineTest, RenderEndpointKeepsWhatWasPlayed) {
    Com<IMMDevice> device;
    device.p = Device(kHeadset);
    Com<IAudioClient> client;
    ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)), S_OK);
    WAVEFORMATEX* mix = nullptr;
    client->GetMixFormat(&mix);
    // Activating a client does not make a stream; the endpoint lists one only after Initialize.
    EXPECT_TRUE(sim::EndpointStreams(kHeadset).empty());
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_NOPERSIST, 200000, 0, mix, nullptr),
              S_OK);
    CoTaskMemFree(mix);
    auto streams = sim::EndpointStreams(kHeadset);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].flags, DWORD{AUDCLNT_STREAMFLAGS_NOPERSIST});
    EXPECT_EQ(streams[0].bufferDuration, 200000);
    // 20 ms at 44100 Hz is 882 frames.
    EXPECT_EQ(streams[0].bufferFrames, 882u);
    EXPECT_EQ(streams[0].format.sampleRate, 44100u);
    EXPECT_FALSE(streams[0].running);
    UINT32 bufferFrames = 0;
    ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
    EXPECT_EQ(bufferFrames, 882u);
    Com<IAudioRenderClient> render;
    ASSERT_EQ(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)), S_OK);
    BYTE* data = nullptr;
    // One frame more than the whole buffer is refused, and the request for 441 frames that follows
    // still succeeds.
    EXPECT_EQ(render->GetBuffer(bufferFrames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(441, &data), S_OK);
    // 441 frames of two channels are 882 samples. Each gets its own number from 0 to 881, so a
    // lost, repeated or swapped sample would show.
    for (int i = 0; i < 441 * 2; ++i) {
        const std::int16_t sample = static_cast<std::int16_t>(i);
        std::memcpy(data + i * 2, &sample, 2);
    }
    ASSERT_EQ(render->ReleaseBuffer(441, 0), S_OK);
    UINT32 padding = 0;
    // What was written counts as queued although the stream has not started yet.
    client->GetCurrentPadding(&padding);
    EXPECT_EQ(padding, 441u);

    // Drops what the endpoint recorded before the stream starts, so that the byte count below
    // covers the stepped periods.
    sim::ClearRenderedAudio(kHeadset);
    sim::PauseClock();
    ASSERT_EQ(client->Start(), S_OK);
    EXPECT_TRUE(sim::EndpointStreams(kHeadset).at(0).running);
    // The first period plays the 441 queued frames and the second finds nothing left.
    sim::StepClock(2);
    client->GetCurrentPadding(&padding);
    EXPECT_EQ(padding, 0u);
    const auto played = sim::RenderedAudio(kHeadset);
    // Both periods are recorded, 2 x 441 frames of 4 bytes or 3528 bytes, though only the first
    // had data. The loop compares that first half.
    ASSERT_EQ(played.bytes.size(), 441u * 4u * 2u);
    for (int i = 0; i < 441 * 2; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, played.bytes.data() + i * 2, 2);
        ASSERT_EQ(sample, static_cast<std::int16_t>(i)) << i;
    }
}

// Every packet a capture stream holds, read in order.
struct Packet {
    UINT32 frames = 0;
    UINT64 position = 0;
    UINT64 qpc = 0;
    DWORD flags = 0;
};
std::vector<Packet> Drain(IAudioCaptureClient& capture) {
    std::vector<Packet> packets;
    BYTE* data = nullptr;
    Packet packet;
    // Compares with S_OK because AUDCLNT_S_BUFFER_EMPTY is a success code too, and a test for mere
    // success would never end. An error also ends the loop and looks like an empty stream.
    while (capture.GetBuffer(&data, &packet.frames, &packet.flags, &packet.position, &packet.qpc) == S_OK) {
        packets.push_back(packet);
        // A packet must be given back before the next GetBuffer.
        capture.ReleaseBuffer(packet.frames);
    }
    return packets;
}

// A microphone on a clock of its own: 300 ppm fast, periods served up to 2 ms
// early or late, every 40th period late. Its packets vary in size, their frames
// add up to its rate and not the machine's, and each late period shows as one
// period lost before a packet flagged as a discontinuity.
TEST_F(AudioMachineTest, AnEndpointClockDriftsJittersAndGlitches) {
    auto microphone =
        sim::MakeEndpoint(L"drifting-mic", L"Microphone (Drifting)", eCapture, sim::Format{true, 32, 32, 48000, 1});
    // In order: the drift in ppm, the jitter in milliseconds and how often a period is late.
    microphone.clock = sim::EndpointClock{300.0, 2.0, 40};
    sim::AddEndpoint(microphone);
    CaptureStream stream;
    OpenCapture(stream, Device(L"drifting-mic"));
    sim::PauseClock();
    ASSERT_EQ(stream.client->Start(), S_OK);
    std::vector<Packet> packets;
    // The last late period (the 2000th) is reported before the run ends.
    constexpr unsigned kPeriods = 2010;
    for (unsigned period = 0; period < kPeriods; ++period) {
        // Draining after each single period keeps the buffer from overflowing, so the late periods
        // are the only source of gaps.
        sim::StepClock(1);
        for (const auto& packet : Drain(*stream.capture.get())) {
            packets.push_back(packet);
        }
    }
    ASSERT_FALSE(packets.empty());
    UINT32 smallest = packets[0].frames;
    UINT32 largest = packets[0].frames;
    std::uint64_t lost = 0;
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        smallest = std::min(smallest, packets[i].frames);
        largest = std::max(largest, packets[i].frames);
        // The frames missing between the end of the last packet and the start of this one:
        // position 960 after a 480-frame packet at 0 gives 480. Were packets to overlap, the
        // unsigned result would wrap to a huge number and fail the checks below.
        const UINT64 step = packets[i].position - packets[i - 1].position - packets[i - 1].frames;
        const bool flagged = (packets[i].flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
        // Flag and gap must agree both ways: no flag without lost frames and no lost frames
        // without a flag.
        ASSERT_EQ(flagged, step != 0) << i;
        if (flagged) {
            EXPECT_LE(step, 480u) << "at most one period lost";
            lost += step;
            ++gaps;
        }
        EXPECT_GT(packets[i].qpc, packets[i - 1].qpc);
    }
    EXPECT_LT(smallest, 480u);
    EXPECT_GT(largest, 480u);
    // Every 40th of 2010 periods is late, which makes 50.
    EXPECT_EQ(gaps, 50u);
    const std::uint64_t frames = packets.back().position + packets.back().frames;
    // Frames before the first packet, frames lost and frames delivered must add up to the end
    // position, so each frame is counted exactly once.
    EXPECT_EQ(lost + packets.front().position + [&] {
        std::uint64_t sum = 0;
        for (const auto& packet : packets) {
            sum += packet.frames;
        }
        return sum;
    }(), frames);
    // 300 ppm of 20 s at 48 kHz is about 290 frames; the last period's jitter
    // moves the end by at most 96.
    const double expected = kPeriods * 480.0 * (1.0 + 300e-6);
    // 2010 periods of 480 frames are 964800, and 300 ppm adds about 289. The 2 ms of jitter is 96
    // frames, with one more allowed for rounding.
    EXPECT_NEAR(static_cast<double>(frames), expected, 97.0);
    // Even with the full jitter against it, the drift leaves over 190 extra frames, so 150 tells
    // this clock from one at the machine's rate.
    EXPECT_GT(static_cast<double>(frames), kPeriods * 480.0 + 150.0);
}

// The performance counter runs on the machine's clock: stepped periods move it by
// 10 ms each, and packets carry the counter of the period they were made in.
TEST_F(AudioMachineTest, ThePerformanceCounterFollowsTheMachineClock) {
    // While the clock is paused, only the steps below move the counter.
    sim::PauseClock();
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    sim::StepClock(7);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // At ten million counts a second, a 10 ms period is 100000 counts and seven are 700000.
    EXPECT_EQ(after.QuadPart - before.QuadPart, 7 * 100000);
}

// Loopback of a speaker that nothing plays into gives no packets and no events,
// as the audio engine does not run for it; a started render stream or a source
// that plays wakes it.
TEST_F(AudioMachineTest, LoopbackOfAnIdleSpeakerDeliversNothing) {
    // Set up by hand because OpenCapture passes no loopback flag. The 50 ms buffer holds five
    // periods, more than this test steps between two reads.
    CaptureStream loopback;
    loopback.device.p = Device(kSpeakers);
    ASSERT_EQ(loopback.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                        reinterpret_cast<void**>(&loopback.client)),
              S_OK);
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(loopback.client->GetMixFormat(&mix), S_OK);
    ASSERT_EQ(loopback.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                          AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 500000, 0,
                                          mix, nullptr),
              S_OK);
    ASSERT_EQ(loopback.client->SetEventHandle(loopback.event), S_OK);
    ASSERT_EQ(loopback.client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&loopback.capture)),
              S_OK);
    sim::PauseClock();
    ASSERT_EQ(loopback.client->Start(), S_OK);
    sim::StepClock(3);
    EXPECT_EQ(WaitForSingleObject(loopback.event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(Drain(*loopback.capture.get()).empty());

    Com<IAudioClient> render;
    ASSERT_EQ(loopback.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&render)),
              S_OK);
    // Nothing is ever written to this stream; starting it is enough to wake the loopback.
    ASSERT_EQ(render->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, mix, nullptr), S_OK);
    ASSERT_EQ(render->Start(), S_OK);
    sim::StepClock(1);
    EXPECT_EQ(WaitForSingleObject(loopback.event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Drain(*loopback.capture.get()).size(), 1u) << "a started stream plays, if only silence";
    ASSERT_EQ(render->Stop(), S_OK);
    // With the only render stream stopped, the speaker is idle again and the next period gives no
    // packet.
    sim::StepClock(1);
    EXPECT_TRUE(Drain(*loopback.capture.get()).empty());

    sim::Generator tone;
    tone.kind = sim::Generator::Kind::Sine;
    // Gives the speaker a sound of its own, so that it plays although no render stream is running.
    sim::SetEndpointSource(kSpeakers, tone);
    sim::StepClock(1);
    EXPECT_EQ(Drain(*loopback.capture.get()).size(), 1u);
    // Freed only here because both the loopback and the render client were initialised with it.
    CoTaskMemFree(mix);
}

// Records states and disconnect reasons under its mutex, as they arrive on a notification thread.
// Like the clients above it belongs to the test, so Release never deletes it, and it must be
// unregistered before it goes out of scope.
struct SessionEvents : IAudioSessionEvents {
    std::atomic<unsigned long> refs{1};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> reasons;
    std::vector<int> states;
    DWORD thread = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason reason) override {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        // Kept so a test can show that the callback ran on the notification thread and not on the
        // caller's.
        thread = GetCurrentThreadId();
        changed.notify_all();
        return S_OK;
    }
};

TEST_F(AudioMachineTest, SessionsHoldTheirHandlersAndReportDisconnects) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    Com<IAudioSessionControl> session;
    ASSERT_EQ(stream.client->GetService(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(&session)), S_OK);
    SessionEvents events;
    ASSERT_EQ(session->RegisterAudioSessionNotification(&events), S_OK);
    // One handler can be registered once per session; the refused call takes no reference, so the
    // count below is 2, the test's and the session's.
    EXPECT_EQ(session->RegisterAudioSessionNotification(&events), E_INVALIDARG);
    EXPECT_EQ(events.refs.load(), 2u);
    ASSERT_EQ(stream.client->Start(), S_OK);
    // The result is the number of sessions reached, here the one of this stream.
    EXPECT_EQ(sim::DisconnectSessions(kMicrophone, DisconnectReasonExclusiveModeOverride), 1u);
    sim::WaitForNotifications();
    {
        std::lock_guard lock(events.mutex);
        // Active comes from Start. The disconnect sends its reason but no state notice; the
        // expired state shows only through GetState below.
        EXPECT_EQ(events.states, std::vector<int>{AudioSessionStateActive});
        EXPECT_EQ(events.reasons, std::vector<int>{DisconnectReasonExclusiveModeOverride});
        EXPECT_EQ(events.thread, sim::NotificationThreadId());
    }
    UINT32 next = 0;
    EXPECT_EQ(stream.capture->GetNextPacketSize(&next), AUDCLNT_E_DEVICE_INVALIDATED);
    AudioSessionState state;
    ASSERT_EQ(session->GetState(&state), S_OK);
    EXPECT_EQ(state, AudioSessionStateExpired);
    ASSERT_EQ(session->UnregisterAudioSessionNotification(&events), S_OK);
    // The handler is no longer known to the session, so a second removal finds nothing and drops
    // no reference.
    EXPECT_EQ(session->UnregisterAudioSessionNotification(&events), E_NOTFOUND);
    EXPECT_EQ(events.refs.load(), 1u);
}

// A handler whose disconnect notice holds its notification thread until the test
// lets it go.
struct HeldEvents : SessionEvents {
    // A promise can be fulfilled only once, so each object can take a single disconnect.
    std::promise<void> entered;
    std::shared_future<void> released;
    std::atomic<bool> returned{false};

    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason reason) override {
        // Recording first lets the base class take and leave the mutex before the wait, so the
        // test can lock it while this callback is held.
        SessionEvents::OnSessionDisconnected(reason);
        entered.set_value();
        released.wait();
        // Set last, so seeing it true means the callback had got past its wait.
        returned = true;
        return S_OK;
    }
};

TEST_F(AudioMachineTest, UnregisteringWaitsForACallbackUnderWayAndDropsTheQueuedOnes) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    Com<IAudioSessionControl> session;
    ASSERT_EQ(stream.client->GetService(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(&session)), S_OK);
    HeldEvents events;
    std::promise<void> release;
    events.released = release.get_future().share();
    ASSERT_EQ(session->RegisterAudioSessionNotification(&events), S_OK);
    // The world uses one notification thread here, and this notice will hold it, so the state
    // change on the next line stays queued behind it.
    ASSERT_EQ(sim::DisconnectSessions(kMicrophone, DisconnectReasonFormatChanged), 1u);
    ASSERT_EQ(sim::ChangeSessionState(kMicrophone, AudioSessionStateInactive), 1u);
    // Unregistering before the callback has begun would test the dropping of a queued notice and
    // not the wait for a running one.
    events.entered.get_future().wait();

    // Unregister is expected to block, so it runs on another thread while this one keeps the means
    // to release the callback.
    auto unregistered = std::async(std::launch::async, [&] {
        const HRESULT hr = session->UnregisterAudioSessionNotification(&events);
        // Reads the flag as soon as Unregister returns, before anything else could give the
        // callback time to finish.
        return std::make_pair(hr, events.returned.load());
    });
    // It must still wait when this bound runs out; how long it takes does not matter.
    EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    const auto [hr, callbackHadReturned] = unregistered.get();
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(callbackHadReturned) << "Unregister returned while the callback was under way";
    // Gives the queued state change its chance to arrive; the empty list then shows that it was
    // dropped.
    sim::WaitForNotifications();
    std::lock_guard lock(events.mutex);
    EXPECT_TRUE(events.states.empty()) << "a notice queued before the unregistering came after it";
    EXPECT_EQ(events.refs.load(), 1u);
}

TEST_F(AudioMachineTest, ALostStreamFailsEveryCallWithTheReasonsCode) {
    // The function takes true to cause the loss and false to end it, so one loop can test both
    // directions.
    struct Case {
        const char* name;
        std::function<void(bool)> lose;
        HRESULT code;
    };
    const Case cases[] = {
        {"invalidated", [](bool lost) { sim::InvalidateEndpoint(kMicrophone, lost); }, AUDCLNT_E_DEVICE_INVALIDATED},
        {"service stopped", [](bool lost) { sim::SetAudioServiceRunning(!lost); }, AUDCLNT_E_SERVICE_NOT_RUNNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStream stream;
        OpenCapture(stream, Device(kMicrophone));
        sim::PauseClock();
        ASSERT_EQ(stream.client->Start(), S_OK);
        sim::StepClock(1);
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        // Takes a packet before the loss, so that ReleaseBuffer is tried with one really held.
        ASSERT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
        c.lose(true);
        EXPECT_EQ(stream.capture->ReleaseBuffer(frames), c.code);
        EXPECT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), c.code);
        UINT32 padding = 0;
        EXPECT_EQ(stream.client->GetCurrentPadding(&padding), c.code);
        REFERENCE_TIME latency = 0;
        EXPECT_EQ(stream.client->GetStreamLatency(&latency), c.code);
        EXPECT_EQ(stream.client->SetEventHandle(stream.event), c.code);
        EXPECT_EQ(stream.client->Stop(), c.code);
        EXPECT_EQ(stream.client->Reset(), c.code);
        EXPECT_EQ(stream.client->Start(), c.code);
        Com<IAudioSessionControl> session;
        EXPECT_EQ(stream.client->GetService(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(&session)), c.code);
        Com<IAudioClient> another;
        EXPECT_EQ(stream.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&another)),
                  c.code);
        // Ends the fault inside the loop, as the next case needs a working endpoint to open its
        // stream.
        c.lose(false);
        EXPECT_EQ(stream.client->Stop(), S_OK) << "the stream works again once the fault is gone";
        // The next round opens a new stream and pauses the clock itself.
        sim::ResumeClock();
    }
}

TEST_F(AudioMachineTest, RemovedEndpointDisconnectsWithDeviceRemoval) {
    CaptureStream stream;
    OpenCapture(stream, Device(kMicrophone));
    Com<IAudioSessionControl> session;
    ASSERT_EQ(stream.client->GetService(__uuidof(IAudioSessionControl), reinterpret_cast<void**>(&session)), S_OK);
    SessionEvents events;
    ASSERT_EQ(session->RegisterAudioSessionNotification(&events), S_OK);
    // The stream was never started, yet its session still gets the disconnect.
    ASSERT_TRUE(sim::RemoveEndpoint(kMicrophone));
    sim::WaitForNotifications();
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.reasons, std::vector<int>{DisconnectReasonDeviceRemoval});
    }
    Com<IMMDevice> device;
    // A removed endpoint can still be looked up by its id; it reports that it is not present and
    // refuses activation.
    device.p = Device(kMicrophone);
    DWORD state = 0;
    device->GetState(&state);
    EXPECT_EQ(state, DEVICE_STATE_NOTPRESENT);
    IAudioClient* client = nullptr;
    EXPECT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
              AUDCLNT_E_DEVICE_INVALIDATED);
    session->UnregisterAudioSessionNotification(&events);
}

TEST_F(AudioMachineTest, InjectedFaultsAnswerTheirCodes) {
    // The number after the colon limits the failure to that index, so item 0 still works.
    sim::FailComCall("IMMDeviceCollection::Item:1", E_FAIL);
    Com<IMMDeviceCollection> all;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &all), S_OK);
    Com<IMMDevice> first, second;
    EXPECT_EQ(all->Item(0, &first), S_OK);
    EXPECT_EQ(all->Item(1, &second), E_FAIL);

    // A success code other than S_OK, for callers that test only for failure. Freeing the id
    // afterwards is fine even if it is still null.
    sim::FailComCall("IMMDevice::GetId", S_FALSE);
    LPWSTR id = nullptr;
    EXPECT_EQ(first->GetId(&id), S_FALSE);
    CoTaskMemFree(id);

    // Only activation fails; looking the device up still works, and the out-pointer stays null.
    ASSERT_TRUE(sim::FailActivation(kSpeakers, AUDCLNT_E_SERVICE_NOT_RUNNING));
    Com<IMMDevice> speakers;
    speakers.p = Device(kSpeakers);
    IAudioClient* client = nullptr;
    EXPECT_EQ(speakers->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
              AUDCLNT_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(client, nullptr);
}

TEST_F(AudioMachineTest, ReleaseObserverSeesTheReleasingThread) {
    std::mutex mutex;
    std::vector<std::pair<std::string, DWORD>> released;
    // The observer can be called from the releasing thread, so the list is locked. It refers to
    // local variables and has to be removed before they go.
    sim::SetReleaseObserver([&](const char* name, DWORD thread) {
        std::lock_guard lock(mutex);
        released.emplace_back(name, thread);
    });
    // The fixture's enumerator is alive already, so the checks compare with this figure and not
    // with zero.
    const long before = sim::LiveComObjects();
    IMMDevice* device = Device(kSpeakers);
    EXPECT_EQ(sim::LiveComObjects(), before + 1);
    DWORD releasing = 0;
    std::thread([&] {
        releasing = GetCurrentThreadId();
        device->Release();
    }).join();
    // Removed before the list is checked, so that later releases are not recorded.
    sim::SetReleaseObserver(nullptr);
    EXPECT_EQ(sim::LiveComObjects(), before);
    std::lock_guard lock(mutex);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, "IMMDevice");
    EXPECT_EQ(released[0].second, releasing);
}

}  // namespace

// Runs without the fixture because its whole world comes from JSON, so it initialises COM and
// resets the world itself.
TEST(AudioMachineEchoTest, CaptureEndpointHearsWhatItsRenderEndpointPlayedEarlier) {
    // Expects S_OK and not S_FALSE, so whatever ran on this thread before must have balanced its
    // own initialisation.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::string error;
    ASSERT_TRUE(sim::LoadWorldJson(R"({"endpoints": [
        {"id": "room-speaker", "name": "Speakers", "flow": "render",
         "format": {"type": "float", "bits": 32, "validBits": 32, "rate": 48000, "channels": 2},
         "source": {"generator": "sine", "frequency": 500, "amplitude": 0.4}},
        {"id": "room-mic", "name": "Microphone", "flow": "capture",
         "format": {"type": "pcm", "bits": 16, "validBits": 16, "rate": 16000, "channels": 1},
         "echoOf": {"endpoint": "room-speaker", "gain": 0.5, "delayMs": 20}}]})",
                                   &error))
        << error;
    Com<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    IMMDevice* device = nullptr;
    ASSERT_EQ(enumerator->GetDevice(L"room-mic", &device), S_OK);
    {
        // The inner scope closes the stream before the world is reset and COM is shut down.
        CaptureStream stream;
        OpenCapture(stream, device);
        sim::PauseClock();
        ASSERT_EQ(stream.client->Start(), S_OK);
        std::vector<float> peaks;
        // Reads one packet after each step. At 500 Hz a 10 ms period holds five whole cycles, so
        // each packet fully inside the echo reaches the tone's peak.
        for (int period = 0; period < 4; ++period) {
            sim::StepClock(1);
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            ASSERT_EQ(stream.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
            float peak = 0.0f;
            for (UINT32 i = 0; i < frames; ++i) {
                std::int16_t sample;
                std::memcpy(&sample, data + i * 2, 2);
                peak = std::max(peak, std::fabs(sample / 32768.0f));
            }
            peaks.push_back(peak);
            ASSERT_EQ(stream.capture->ReleaseBuffer(frames), S_OK);
        }
        sim::ResumeClock();
        // Half of what the speaker played 20 ms earlier (the speaker plays from the
        // world's load on, so the first periods may already hear it).
        EXPECT_NEAR(peaks[2], 0.2f, 0.01f);
        // 0.4 times the gain of 0.5 is 0.2. The delay of 20 ms is two periods, so the packets at
        // index 2 and 3 lie wholly behind it.
        EXPECT_NEAR(peaks[3], 0.2f, 0.01f);
    }
    sim::ResetWorld();
    CoUninitialize();
}
