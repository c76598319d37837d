// Media Foundation work queues and the asynchronous activation of process
// loopback, as the loopback capture uses them.
#include <audioclient.h>
#include <mfapi.h>
#include <mmdeviceapi.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

// The tests keep this object on the stack, so Release only counts down and never deletes. The
// count starts at 1 for the test's own reference, which lets a test prove that the platform has
// dropped all of its references by finding 1 again.
struct Callback : IMFAsyncCallback {
    std::atomic<unsigned long> refs{1};
    DWORD queue;
    // Auto-reset: a successful wait takes the signal, so a second wait succeeds only after another
    // Invoke.
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> thread{0};
    std::atomic<int> calls{0};
    explicit Callback(DWORD queue) : queue(queue) {}
    ~Callback() { CloseHandle(done); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    // Names the queue given to the constructor as the one to run Invoke on.
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* id) override {
        *flags = 0;
        *id = queue;
        return S_OK;
    }
    // Runs on a work queue thread. Thread and calls are stored before the event is set, so a test
    // that has waited on done reads the finished values.
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult*) override {
        thread = GetCurrentThreadId();
        ++calls;
        SetEvent(done);
        return S_OK;
    }
};

TEST(WorkQueueTest, WorkItemsAndWaitingWorkItemsRunOnTheirQueue) {
    // A null callback is refused with E_POINTER, and this is expected even before MFStartup.
    EXPECT_EQ(MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
    Callback work(MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    ASSERT_EQ(MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &work, nullptr), S_OK);
    ASSERT_EQ(WaitForSingleObject(work.done, 10000), WAIT_OBJECT_0);
    EXPECT_NE(work.thread.load(), GetCurrentThreadId());

    DWORD taskId = 0;
    DWORD captureQueue = 0;
    // A task id of 0 asks for a new task group. The queue stays locked until the MFUnlockWorkQueue
    // call near the end, so it outlives the items put on it.
    ASSERT_EQ(MFLockSharedWorkQueue(L"Capture", 0, &taskId, &captureQueue), S_OK);
    Callback sample(captureQueue);
    IMFAsyncResult* result = nullptr;
    // The result object holds a reference to sample, so the final check on sample.refs depends on
    // result being released first.
    ASSERT_EQ(MFCreateAsyncResult(nullptr, &sample, nullptr, &result), S_OK);
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    MFWORKITEM_KEY key = 0;
    ASSERT_EQ(MFPutWaitingWorkItem(ready, 0, result, &key), S_OK);
    // Nothing has signalled ready yet, so the item must not run. The short timeout is the expected
    // outcome here, while the 10 second waits are only upper bounds.
    EXPECT_EQ(WaitForSingleObject(sample.done, 5), WAIT_TIMEOUT);
    SetEvent(ready);
    ASSERT_EQ(WaitForSingleObject(sample.done, 10000), WAIT_OBJECT_0);
    // The ready event is auto-reset, so the queue's wait must have consumed its one signal.
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT) << "the wait took the signal";
    // The item has already run, so its key no longer names anything that can be cancelled.
    EXPECT_EQ(MFCancelWorkItem(key), MF_E_NOT_FOUND);

    // Queues the same result again under a new key. Cancelling before the signal must keep Invoke
    // from running, so calls stays at the 1 left by the first round.
    ASSERT_EQ(MFPutWaitingWorkItem(ready, 0, result, &key), S_OK);
    EXPECT_EQ(MFCancelWorkItem(key), S_OK);
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(sample.done, 5), WAIT_TIMEOUT);
    EXPECT_EQ(sample.calls.load(), 1);

    result->Release();
    EXPECT_EQ(MFUnlockWorkQueue(captureQueue), S_OK);
    EXPECT_EQ(MFShutdown(), S_OK);
    // One startup is balanced by one shutdown; a further shutdown is reported as an error.
    EXPECT_EQ(MFShutdown(), MF_E_SHUTDOWN);
    EXPECT_EQ(sample.refs.load(), 1u);
    CloseHandle(ready);
}

// A destructor does the waiting so that it also happens when a failed ASSERT returns early from
// the test. Locals are destroyed in reverse order, so a guard declared after a handler waits while
// that handler still exists.
struct DrainNotifications {
    ~DrainNotifications() { sim::WaitForNotifications(); }
};

// Receives the outcome of an asynchronous activation and keeps it for the test thread. Release
// does not delete, as the handler is a local variable of the test.
struct Handler : IActivateAudioInterfaceCompletionHandler {
    std::atomic<unsigned long> refs{1};
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Starts as a failure, so a result that was never delivered cannot pass for S_OK.
    HRESULT result = E_UNEXPECTED;
    // Holds the reference obtained from QueryInterface; the test must release it, the destructor
    // does not.
    IAudioClient* client = nullptr;
    DWORD thread = 0;
    ~Handler() { CloseHandle(done); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    unsigned long STDMETHODCALLTYPE AddRef() override { return ++refs; }
    unsigned long STDMETHODCALLTYPE Release() override { return --refs; }
    // Copies the result out of the operation and swaps the IUnknown for an IAudioClient, releasing
    // the former. When activation fails and no object is delivered, client stays null. Setting the
    // event comes last, so every field is ready once the test's wait returns.
    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override {
        IUnknown* unknown = nullptr;
        operation->GetActivateResult(&result, &unknown);
        if (unknown != nullptr) {
            unknown->QueryInterface(IID_PPV_ARGS(&client));
            unknown->Release();
        }
        thread = GetCurrentThreadId();
        SetEvent(done);
        return S_OK;
    }
};

TEST(WorkQueueTest, ProcessLoopbackActivatesOnTheNotificationThreadAndCapturesTheProcess) {
    sim::ResetWorld();
    sim::Generator tone;
    tone.kind = sim::Generator::Kind::Sine;
    tone.amplitude = 0.25f;
    // The amplitude set here is the peak that the captured samples must show further down.
    sim::SetProcessSource(4242, tone);

    AUDIOCLIENT_ACTIVATION_PARAMS params{};
    params.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    params.ProcessLoopbackParams.TargetProcessId = 4242;
    params.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE;
    // The blob only points at params, which therefore has to live as long as the blob is used. Its
    // memory is on the stack, so PropVariantClear must not be called on it.
    PROPVARIANT blob{};
    blob.vt = VT_BLOB;
    blob.blob.cbSize = sizeof(params);
    blob.blob.pBlobData = reinterpret_cast<BYTE*>(&params);
    Handler handler;
    // The machine releases the handler on its notification thread after the
    // completion: let that happen before the handler leaves the stack.
    const DrainNotifications drain;
    IActivateAudioInterfaceAsyncOperation* operation = nullptr;
    // S_OK here means only that the activation has begun; its real outcome arrives through the
    // handler.
    ASSERT_EQ(ActivateAudioInterfaceAsync(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient), &blob,
                                          &handler, &operation),
              S_OK);
    ASSERT_EQ(WaitForSingleObject(handler.done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(handler.result, S_OK);
    EXPECT_EQ(handler.thread, sim::NotificationThreadId());
    ASSERT_NE(handler.client, nullptr);

    WAVEFORMATEX* mix = nullptr;
    // A process loopback client offers no mix format, so the caller has to choose a format itself.
    EXPECT_EQ(handler.client->GetMixFormat(&mix), E_NOTIMPL);
    // Mono 32-bit float: 1 * 32 / 8 = 4 bytes a frame, and 32000 * 4 = 128000 bytes a second.
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, 32000, 128000, 4, 32, 0};
    // The buffer duration is in units of 100 ns, so 200000 is 20 ms.
    ASSERT_EQ(handler.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                         AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 200000, 0,
                                         &format, nullptr),
              S_OK);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(handler.client->SetEventHandle(event), S_OK);
    IAudioCaptureClient* capture = nullptr;
    ASSERT_EQ(handler.client->GetService(IID_PPV_ARGS(&capture)), S_OK);
    // Pausing before Start means that no period passes by itself. The single step then yields
    // exactly one packet, and the event can be checked with a timeout of 0.
    sim::PauseClock();
    ASSERT_EQ(handler.client->Start(), S_OK);
    sim::StepClock(1);
    ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    // One period is 10 ms: 32000 / 100 = 320 frames.
    ASSERT_EQ(frames, 320u);
    float peak = 0.0f;
    for (UINT32 i = 0; i < frames; ++i) {
        float sample;
        // Copying the bytes avoids reading a byte buffer through a float pointer.
        std::memcpy(&sample, data + i * 4, 4);
        peak = std::max(peak, sample);
    }
    EXPECT_NEAR(peak, 0.25f, 0.01f);
    capture->ReleaseBuffer(frames);
    sim::ResumeClock();
    capture->Release();
    handler.client->Release();
    operation->Release();
    CloseHandle(event);
    // The completion's own reference goes on the notification thread after it returns.
    sim::WaitForNotifications();
    // Only the initial reference is left, so neither the operation nor the notification thread
    // still holds the handler.
    EXPECT_EQ(handler.refs.load(), 1u);

    // The injected failure belongs to the result, not to the call: the activation still starts
    // with S_OK, and the handler then sees E_ACCESSDENIED and no client.
    sim::FailComCall("ActivateAudioInterfaceAsync:Result", E_ACCESSDENIED);
    Handler refused;
    ASSERT_EQ(ActivateAudioInterfaceAsync(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient), &blob,
                                          &refused, &operation),
              S_OK);
    ASSERT_EQ(WaitForSingleObject(refused.done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(refused.result, E_ACCESSDENIED);
    EXPECT_EQ(refused.client, nullptr);
    operation->Release();
    sim::ClearApiFailures();
}

TEST(WorkQueueTest, ProcessLoopbackExcludingATreeCapturesTheOtherProcesses) {
    sim::ResetWorld();
    sim::Generator quiet;
    quiet.kind = sim::Generator::Kind::Sine;
    quiet.amplitude = 0.25f;
    sim::SetProcessSource(4242, quiet);
    // The two processes differ only in amplitude, so the peak tells who was captured: about 0.25
    // would be the excluded process, about 0.5 the other one.
    sim::Generator loud = quiet;
    loud.amplitude = 0.5f;
    sim::SetProcessSource(5151, loud);

    AUDIOCLIENT_ACTIVATION_PARAMS params{};
    params.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    params.ProcessLoopbackParams.TargetProcessId = 4242;
    params.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE;
    PROPVARIANT blob{};
    blob.vt = VT_BLOB;
    blob.blob.cbSize = sizeof(params);
    blob.blob.pBlobData = reinterpret_cast<BYTE*>(&params);
    Handler handler;
    // The machine releases the handler on its notification thread after the
    // completion: let that happen before the handler leaves the stack.
    const DrainNotifications drain;
    IActivateAudioInterfaceAsyncOperation* operation = nullptr;
    ASSERT_EQ(ActivateAudioInterfaceAsync(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient), &blob,
                                          &handler, &operation),
              S_OK);
    ASSERT_EQ(WaitForSingleObject(handler.done, 10000), WAIT_OBJECT_0);
    ASSERT_NE(handler.client, nullptr);
    // A stream is listed from Initialize on, not from activation.
    EXPECT_TRUE(sim::ProcessStreams(4242).empty()) << "not initialised yet";
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
    // The periodicity does not fit a signed 32-bit integer, so the check below would notice if it
    // were narrowed on the way.
    ASSERT_EQ(handler.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 200000, 0x80000000LL,
                                         &format, nullptr),
              S_OK);
    // Streams are looked up by the target process of the activation, even when that target is the
    // one left out. This is why 5151, whose sound is captured, has none.
    const auto streams = sim::ProcessStreams(4242);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_FALSE(streams[0].includeTargetTree);
    EXPECT_EQ(streams[0].stream.flags, DWORD{AUDCLNT_STREAMFLAGS_LOOPBACK});
    EXPECT_EQ(streams[0].stream.bufferDuration, 200000);
    EXPECT_EQ(streams[0].stream.periodicity, 0x80000000LL);
    EXPECT_TRUE(sim::ProcessStreams(5151).empty());

    IAudioCaptureClient* capture = nullptr;
    ASSERT_EQ(handler.client->GetService(IID_PPV_ARGS(&capture)), S_OK);
    sim::PauseClock();
    ASSERT_EQ(handler.client->Start(), S_OK);
    // This stream has no event callback, so the packet is fetched directly after the step.
    sim::StepClock(1);
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    // 10 ms at 16000 Hz is 160 frames.
    ASSERT_EQ(frames, 160u);
    float peak = 0.0f;
    for (UINT32 i = 0; i < frames; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, data + i * 2, 2);
        // Scales 16-bit samples to the range from -1 to just below 1; 16384 becomes 0.5.
        peak = std::max(peak, sample / 32768.0f);
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_EQ(flags, 0u);
    // The packet has to be given back before GetBuffer can deliver the next one.
    capture->ReleaseBuffer(frames);
    // Marked silent, the packets say so and still carry what was played.
    sim::MarkProcessPacketsSilent(4242, true);
    sim::StepClock(1);
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, DWORD{AUDCLNT_BUFFERFLAGS_SILENT});
    // The flag does not imply zeroed data here: one sample other than 0 is enough to show that the
    // sound is still in the packet.
    bool heard = false;
    for (UINT32 i = 0; i < frames; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, data + i * 2, 2);
        heard = heard || sample != 0;
    }
    EXPECT_TRUE(heard);
    capture->ReleaseBuffer(frames);
    sim::MarkProcessPacketsSilent(4242, false);
    sim::ResumeClock();
    capture->Release();
    handler.client->Release();
    operation->Release();
}

}  // namespace
