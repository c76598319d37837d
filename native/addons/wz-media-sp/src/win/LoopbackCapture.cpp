/*
 * Captures the sound of one process tree, or of everything except it, and passes the packets to a
 * frame callback. Start activates an audio client asynchronously, waits for it and queues
 * StartCapture; from then on each signal of the sample event runs OnSampleReady, which empties the
 * client and arms the next wait. Stop queues StopCapture, which queues FinishCapture, whose event
 * lets Stop shut the platform down. The state decides which calls are accepted, and drainLock
 * keeps starting, draining and cancelling apart.
 */
#include "win/LoopbackCapture.h"

#include "Logging/Logging.h"

#include <propidl.h>
#include <synchapi.h>

#include <cstring>

namespace Nivra::MediaSP {
namespace {

// 20 ms in 100-nanosecond units.
constexpr REFERENCE_TIME kBufferDuration = 200000;
constexpr REFERENCE_TIME kPeriodicity = 0x80000000LL;
// With the event flag the client signals a handle instead of being polled, so SetEventHandle must
// be called before the client starts.
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
// Start and Stop run on the graph owner's (JavaScript) thread: the activation and
// the stop-and-finish items take milliseconds, so a wait this long means the
// platform will not answer, and the caller gets an error instead of a hang.
constexpr DWORD kAsyncStepTimeoutMs = 5000;

// The failure reports of the platform's result macros: the code and where it arose.
#define LOOPBACK_RETURN_IF_FAILED(expression)                                                          \
    do {                                                                                               \
        const HRESULT failureHr = (expression);                                                        \
        if (FAILED(failureHr)) {                                                                       \
            NIVRA_LOG_DEBUG("{}({}): {} failed. Error: {}", __FILE__, __LINE__, #expression, failureHr); \
            return failureHr;                                                                          \
        }                                                                                              \
    } while (false)

// Call it right after the failing function, before another call can change the last error. Zero
// maps to E_FAIL because HRESULT_FROM_WIN32(0) is S_OK and would report success.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

// The shared_ptr gives back one COM reference instead of deleting, since the platform may still
// hold references of its own when the last owner lets go.
std::pair<MediaSPErr, std::shared_ptr<LoopbackCapture>> LoopbackCapture::Create(std::uint32_t processId, bool include,
                                                                                 const AudioFrameSpecPtr& frameSpec) {
    try {
        // The COM reference the object starts with belongs to the shared owner.
        return {MediaSPErr::NoError,
                std::shared_ptr<LoopbackCapture>(new LoopbackCapture(processId, include, frameSpec), &ReleaseOwner)};
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("LoopbackCapture::Create(): Unable to create LoopbackCapture. Error: {}, PID: {}, Include: {}",
                        e.what(), processId, include);
        return {MediaSPErr::InternalError, nullptr};
    }
}

// Can block the releasing thread twice, up to 5000 ms here and again in Stop. For a capture not
// started, Stop just returns NotStarted. The object itself lives on until its last COM reference
// is released.
void LoopbackCapture::ReleaseOwner(LoopbackCapture* capture) {
    // A capture still starting cannot be stopped yet; once it runs, it must be, or
    // its packets would reach a graph that is gone.
    capture->WaitWhileStarting(std::chrono::milliseconds(kAsyncStepTimeoutMs));
    capture->Stop();
    capture->Release();
}

LoopbackCapture::LoopbackCapture(std::uint32_t processId, bool include, const AudioFrameSpecPtr& frameSpec)
    : processId(processId), include(include), frameSpec(frameSpec) {
    CoCreateFreeThreadedMarshaler(nullptr, &marshaler);
}

// Reached through Release when the count falls to zero. The helpers accept null, so a capture that
// was not started ends the same way as one that ran.
LoopbackCapture::~LoopbackCapture() {
    sampleReadyEvent.Reset();
    activationDoneEvent.Reset();
    captureFinishedEvent.Reset();
    ReleaseAndClear(sampleReadyResult);
    ReleaseAndClear(captureClient);
    ReleaseAndClear(audioClient);
    frameCallback = nullptr;
    frameSpec.reset();
    ReleaseAndClear(marshaler);
}

// Takes ownership of the new handle and closes the previous one.
void LoopbackCapture::ScopedEvent::Reset(HANDLE handle) {
    if (event != nullptr) {
        CloseHandle(event);
    }
    event = handle;
}

// Answers IAgileObject because the activation calls its completion handler from another thread and
// requires an agile object.
HRESULT LoopbackCapture::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IAgileObject)) {
        *object = static_cast<IAgileObject*>(this);
    } else if (riid == __uuidof(IActivateAudioInterfaceCompletionHandler)) {
        *object = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (marshaler != nullptr) {
        // The marshaler counts the reference it hands out itself, so this path must not reach the
        // AddRef below.
        return marshaler->QueryInterface(riid, object);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

unsigned long LoopbackCapture::AddRef() { return ++references; }

// The count is kept in a local because no member may be read after delete this.
unsigned long LoopbackCapture::Release() {
    const unsigned long left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT LoopbackCapture::AsyncCallback::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == __uuidof(IMFAsyncCallback) || riid == __uuidof(IUnknown)) {
        *object = static_cast<IMFAsyncCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Tells Media Foundation which queue to run Invoke on. InitializeLoopbackCapture puts the locked
// shared queue into sampleReady, so the packet drains run there.
HRESULT LoopbackCapture::AsyncCallback::GetParameters(DWORD* flags, DWORD* queue) {
    *flags = 0;
    *queue = queueId;
    return S_OK;
}

// The result is S_OK even when the start fails; StartCapture reports that through the state.
HRESULT LoopbackCapture::CallbackStartCapture::Invoke(IMFAsyncResult*) {
    owner->StartCapture();
    return S_OK;
}

HRESULT LoopbackCapture::CallbackStopCapture::Invoke(IMFAsyncResult*) {
    owner->StopCapture();
    return S_OK;
}

HRESULT LoopbackCapture::CallbackSampleReady::Invoke(IMFAsyncResult*) {
    owner->OnSampleReady();
    return S_OK;
}

HRESULT LoopbackCapture::CallbackFinishCapture::Invoke(IMFAsyncResult*) {
    owner->FinishCapture();
    return S_OK;
}

// The store is made under the mutex so that a waiter cannot test the old state, miss the
// notification and then sleep until its time-out.
void LoopbackCapture::SetState(LoopbackCaptureState newState) {
    {
        std::lock_guard lock(stateMutex);
        state.store(newState);
    }
    stateChanged.notify_all();
}

// Returns at once in a state other than Starting. It does not tell a time-out from a change, so
// the caller has to look at the state again.
void LoopbackCapture::WaitWhileStarting(std::chrono::milliseconds timeout) {
    std::unique_lock lock(stateMutex);
    stateChanged.wait_for(lock, timeout, [this] { return state.load() != LoopbackCaptureState::Starting; });
}

// NoError means only that the start was queued: the state is then Starting, and a later failure of
// the client shows as Error. A start is accepted from NotStarted and from Error; in the states
// between, such as Stopping, the answer is AlreadyStarted.
MediaSPErr LoopbackCapture::Start(const FrameCallback& callback) {
    const LoopbackCaptureState current = state.load();
    if (current == LoopbackCaptureState::Capturing) {
        NIVRA_LOG_DEBUG("LoopbackCapture::Start(). Already started. PID: {}, Include: {}", processId, include);
        return MediaSPErr::AlreadyStarted;
    }
    if (current != LoopbackCaptureState::NotStarted && current != LoopbackCaptureState::Error) {
        NIVRA_LOG_DEBUG("LoopbackCapture::Start(). Wrong state. State: {}, PID: {}, Include: {}",
                        static_cast<int>(current), processId, include);
        return MediaSPErr::AlreadyStarted;
    }
    if (!frameSpec || !callback) {
        NIVRA_LOG_ERROR("LoopbackCapture::Start(). No frameSpec or frameCB specified. PID: {}, Include: {}", processId,
                        include);
        return MediaSPErr::InvalidArgument;
    }
    if (const HRESULT hr = InitializeLoopbackCapture(); FAILED(hr)) {
        NIVRA_LOG_ERROR("LoopbackCapture::Start: InitializeLoopbackCapture failed. Error: {}, PID: {}, Include: {}", hr,
                        processId, include);
        return MediaSPErr::InternalError;
    }

    AUDIOCLIENT_ACTIVATION_PARAMS activation{};
    activation.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    activation.ProcessLoopbackParams.TargetProcessId = processId;
    activation.ProcessLoopbackParams.ProcessLoopbackMode =
        include ? PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE : PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE;
    PROPVARIANT parameters;
    // The blob points at the local activation struct, so the variant must not be cleared:
    // PropVariantClear would try to free stack memory.
    PropVariantInit(&parameters);
    parameters.vt = VT_BLOB;
    parameters.blob.cbSize = sizeof(activation);
    parameters.blob.pBlobData = reinterpret_cast<BYTE*>(&activation);

    IActivateAudioInterfaceAsyncOperation* operation = nullptr;
    // Both are set before the call because the completion may arrive on another thread before the
    // call has even returned.
    activationResult = E_UNEXPECTED;
    activationAwaited = true;
    HRESULT hr = ActivateAudioInterfaceAsync(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient), &parameters,
                                             static_cast<IActivateAudioInterfaceCompletionHandler*>(this), &operation);
    if (SUCCEEDED(hr)) {
        // Start and ActivateCompleted both try to turn activationAwaited from true to false, and
        // only one succeeds. If Start wins after a time-out, the late completion returns without
        // touching the client; if the completion wins, its result counts even though the first
        // wait timed out.
        if (WaitForSingleObject(activationDoneEvent.Get(), kAsyncStepTimeoutMs) == WAIT_OBJECT_0) {
            hr = activationResult;
        } else if (activationAwaited.exchange(false)) {
            hr = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
        } else {
            // The completion came just after the time-out and has finished its work.
            WaitForSingleObject(activationDoneEvent.Get(), kAsyncStepTimeoutMs);
            hr = activationResult;
        }
        ReleaseAndClear(operation);
    } else {
        // No completion is to be expected after a failed call, so the claim is withdrawn.
        activationAwaited = false;
    }
    if (FAILED(hr)) {
        SetState(LoopbackCaptureState::Error);
        NIVRA_LOG_ERROR("LoopbackCapture::Start: ActivateAudioInterface failed. Error: {}, PID: {}, Include: {}", hr,
                        processId, include);
        return MediaSPErr::InternalError;
    }

    // Set before the work item is queued, as the first packet may be delivered before Start
    // returns.
    frameCallback = callback;
    // Must come before queueing: the item could otherwise set Capturing first and have it
    // overwritten with Starting.
    SetState(LoopbackCaptureState::Starting);
    if (hr = MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &startCapture, nullptr); FAILED(hr)) {
        // Left in Error, so that Stop can still release the platform and the queue.
        SetState(LoopbackCaptureState::Error);
        NIVRA_LOG_ERROR("LoopbackCapture::Start: MFPutWorkItem2 failed. Error: {}, PID: {}, Include: {}", hr, processId,
                        include);
        return MediaSPErr::InternalError;
    }
    NIVRA_LOG_INFO("LoopbackCapture::Start: PID: {}, Include: {}", processId, include);
    return MediaSPErr::NoError;
}

// Each step that needs undoing is recorded as soon as it succeeds, in platformStarted or
// workQueueId, so after a return halfway DestroyLoopbackCapture undoes just what was done.
HRESULT LoopbackCapture::InitializeLoopbackCapture() {
    // A start after a failed one balances that attempt's platform start-up and
    // queue lock first.
    LOOPBACK_RETURN_IF_FAILED(DestroyLoopbackCapture());
    // Flags of 0 make an auto-reset event, unsignalled at first: one signal satisfies one wait and
    // is then gone.
    HANDLE event = CreateEventExW(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    if (event == nullptr) {
        return LastErrorResult();
    }
    sampleReadyEvent.Reset(event);
    LOOPBACK_RETURN_IF_FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE));
    platformStarted = true;
    DWORD taskId = 0;
    // Media Foundation must be started before its queues can be locked. The queue belongs to the
    // system's "Capture" scheduling class, which gives its threads suitable priority.
    LOOPBACK_RETURN_IF_FAILED(MFLockSharedWorkQueue(L"Capture", 0, &taskId, &workQueueId));
    sampleReady.queueId = workQueueId;
    event = CreateEventExW(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    if (event == nullptr) {
        return LastErrorResult();
    }
    // New events at each start ensure that a signal left from an earlier attempt cannot end this
    // one's wait.
    activationDoneEvent.Reset(event);
    event = CreateEventExW(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    if (event == nullptr) {
        return LastErrorResult();
    }
    captureFinishedEvent.Reset(event);
    return S_OK;
}

// Runs on a thread of the platform while Start waits. The result has to be stored before the event
// is set, because Start reads it as soon as it wakes. The platform gets S_OK in either case; the
// failure travels through activationResult.
HRESULT LoopbackCapture::ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) {
    if (!activationAwaited.exchange(false)) {
        // Start has given up waiting and reported the failure.
        return S_OK;
    }
    const HRESULT hr = ActivateAudioClient(operation);
    if (FAILED(hr)) {
        SetState(LoopbackCaptureState::Error);
    }
    activationResult = hr;
    SetEvent(activationDoneEvent.Get());
    return S_OK;
}

// Two results count here: whether the outcome could be fetched, and the outcome itself. The client
// then goes through a fixed order: Initialize first, since the capture service and the event
// handle are refused without it.
HRESULT LoopbackCapture::ActivateAudioClient(IActivateAudioInterfaceAsyncOperation* operation) {
    HRESULT result = E_UNEXPECTED;
    IUnknown* activated = nullptr;
    LOOPBACK_RETURN_IF_FAILED(operation->GetActivateResult(&result, &activated));
    if (FAILED(result)) {
        ReleaseAndClear(activated);
        LOOPBACK_RETURN_IF_FAILED(result);
    }
    ReleaseAndClear(audioClient);
    const HRESULT queried = activated->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(&audioClient));
    ReleaseAndClear(activated);
    LOOPBACK_RETURN_IF_FAILED(queried);

    const AudioSampleSpec& spec = frameSpec->sampleSpec;
    captureFormat = WAVEFORMATEX{};
    if (spec.format == AudioSampleFormat::Short) {
        captureFormat.wFormatTag = WAVE_FORMAT_PCM;
        captureFormat.wBitsPerSample = 16;
    } else if (spec.format == AudioSampleFormat::Float) {
        captureFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        captureFormat.wBitsPerSample = 32;
    }
    captureFormat.nChannels = spec.channels;
    captureFormat.nSamplesPerSec = spec.sampleRate;
    // Bytes per frame over all channels: 32-bit float stereo gives 32 * 2 / 8 = 8, and at 48000 Hz
    // 8 * 48000 = 384000 bytes per second.
    captureFormat.nBlockAlign = static_cast<WORD>(captureFormat.wBitsPerSample * captureFormat.nChannels / 8);
    captureFormat.nAvgBytesPerSec = captureFormat.nBlockAlign * captureFormat.nSamplesPerSec;

    LOOPBACK_RETURN_IF_FAILED(audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kBufferDuration,
                                                      kPeriodicity, &captureFormat, nullptr));
    ReleaseAndClear(captureClient);
    LOOPBACK_RETURN_IF_FAILED(
        audioClient->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&captureClient)));
    ReleaseAndClear(sampleReadyResult);
    // One result object serves every arming of this run; StopCapture releases it and the next
    // activation makes a new one.
    LOOPBACK_RETURN_IF_FAILED(MFCreateAsyncResult(nullptr, &sampleReady, nullptr, &sampleReadyResult));
    LOOPBACK_RETURN_IF_FAILED(audioClient->SetEventHandle(sampleReadyEvent.Get()));
    SetState(LoopbackCaptureState::Initialized);
    return S_OK;
}

// A waiting work item fires once, so each drain has to arm the next. Call it with drainLock held:
// it writes the key that StopCapture uses to cancel.
HRESULT LoopbackCapture::ArmSampleReady() {
    return MFPutWaitingWorkItem(sampleReadyEvent.Get(), 0, sampleReadyResult, &sampleReadyKey);
}

// Runs on a Media Foundation thread. A signal raised between the client's start and the arming is
// not lost, because the event stays set until a wait takes it.
void LoopbackCapture::StartCapture() {
    if (const HRESULT hr = audioClient->Start(); FAILED(hr)) {
        NIVRA_LOG_DEBUG("LoopbackCapture: IAudioClient::Start failed. Error: {}", hr);
        SetState(LoopbackCaptureState::Error);
        return;
    }
    // Spins until the previous value was 0, which means the lock was free and is now taken;
    // storing 0 frees it.
    while (drainLock.exchange(1) != 0) {
    }
    // Changed under the lock together with the arming, so the first drain finds Capturing. If it
    // saw Starting, it would return without arming again and no further packets would come.
    SetState(LoopbackCaptureState::Capturing);
    if (const HRESULT hr = ArmSampleReady(); FAILED(hr)) {
        NIVRA_LOG_DEBUG("LoopbackCapture: MFPutWaitingWorkItem failed. Error: {}", hr);
    }
    drainLock = 0;
}

// Empties the client completely on each signal, since one signal may stand for several packets.
// The lock is held throughout, also during the frame callback, so StopCapture waits for a running
// drain to end.
void LoopbackCapture::OnSampleReady() {
    while (drainLock.exchange(1) != 0) {
    }
    // Only a running capture reads: a drain queued just before a stop may run
    // after Stop has returned, and must not reach the graph then.
    if (state.load() != LoopbackCaptureState::Capturing) {
        drainLock = 0;
        return;
    }
    UINT32 frames = 0;
    HRESULT hr = captureClient->GetNextPacketSize(&frames);
    while (SUCCEEDED(hr) && frames != 0) {
        BYTE* data = nullptr;
        DWORD flags = 0;
        UINT64 devicePosition = 0;
        UINT64 qpcPosition = 0;
        hr = captureClient->GetBuffer(&data, &frames, &flags, &devicePosition, &qpcPosition);
        if (FAILED(hr)) {
            NIVRA_LOG_DEBUG("LoopbackCapture: IAudioCaptureClient::GetBuffer failed. Error: {}", hr);
            drainLock = 0;
            SetState(LoopbackCaptureState::Error);
            return;
        }
        // Widened to 64 bits before the multiplication. For example, 480 frames of 8 bytes are
        // 3840 bytes.
        const std::uint64_t bytes = std::uint64_t{frames} * captureFormat.nBlockAlign;
        capturedBytes += bytes;
        // Stop can change the state in the middle of the loop. The remaining packets are then
        // still read and given back to the client, but no longer delivered.
        if (state.load() == LoopbackCaptureState::Capturing) {
            // A packet flagged silent carries data that must be ignored.
            frameCallback(MediaFrameBuffer{bytes, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 ? SilenceOf(bytes) : data});
        }
        // The data pointer is valid only until this call, so the callback has to consume or copy
        // the packet before it returns.
        captureClient->ReleaseBuffer(frames);
        // Zero ends the loop, and so does a failure; in both cases the next wait is still armed
        // while the state is Capturing.
        hr = captureClient->GetNextPacketSize(&frames);
    }
    // Re-armed under the lock: the stop item cancels under it too, so no waiting
    // item is left behind a stop.
    if (state.load() == LoopbackCaptureState::Capturing) {
        if (const HRESULT armed = ArmSampleReady(); FAILED(armed)) {
            NIVRA_LOG_DEBUG("LoopbackCapture: MFPutWaitingWorkItem failed. Error: {}", armed);
        }
    }
    drainLock = 0;
}

// Grows to the largest silent packet seen and is then reused: after 3840 bytes, a request for 1920
// allocates nothing. Growth may move the buffer, so the pointer is meant for the current packet
// only.
std::uint8_t* LoopbackCapture::SilenceOf(std::uint64_t bytes) {
    if (silenceBuffer.size() < bytes) {
        silenceBuffer.resize(bytes, 0);
    }
    return silenceBuffer.data();
}

// Accepts Error as well as Capturing, so that a failed start can be wound down too. During
// Starting it refuses, which is why ReleaseOwner waits first.
MediaSPErr LoopbackCapture::Stop() {
    const LoopbackCaptureState current = state.load();
    if (current == LoopbackCaptureState::NotStarted) {
        NIVRA_LOG_DEBUG("LoopbackCapture::Stop: Not started. PID: {}, Include: {}", processId, include);
        return MediaSPErr::NotStarted;
    }
    if (current != LoopbackCaptureState::Capturing && current != LoopbackCaptureState::Error) {
        NIVRA_LOG_ERROR("LoopbackCapture::Stop: Wrong state. State: {}, PID: {}, Include: {}",
                        static_cast<int>(current), processId, include);
        return MediaSPErr::NotStarted;
    }
    // Set before the item is queued, so that packets stop reaching the callback even while the
    // item is still waiting to run.
    SetState(LoopbackCaptureState::Stopping);
    if (const HRESULT hr = MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &stopCapture, nullptr);
        FAILED(hr)) {
        NIVRA_LOG_ERROR("LoopbackCapture::Stop: MFPutWorkItem2 failed. Error: {}, PID: {}, Include: {}", hr, processId,
                        include);
        return MediaSPErr::InternalError;
    }
    // The platform may be shut down only after the stop and finish items have done their work, and
    // the event tells that they have.
    if (WaitForSingleObject(captureFinishedEvent.Get(), kAsyncStepTimeoutMs) != WAIT_OBJECT_0) {
        NIVRA_LOG_ERROR("LoopbackCapture::Stop: The capture did not finish. PID: {}, Include: {}", processId, include);
        return MediaSPErr::InternalError;
    }
    if (const HRESULT hr = DestroyLoopbackCapture(); FAILED(hr)) {
        NIVRA_LOG_ERROR("LoopbackCapture::Stop: DestroyLoopbackCapture failed. Error: {}, PID: {}, Include: {}", hr,
                        processId, include);
        return MediaSPErr::InternalError;
    }
    SetState(LoopbackCaptureState::NotStarted);
    NIVRA_LOG_INFO("LoopbackCapture::Stop: PID: {}, Include: {}", processId, include);
    return MediaSPErr::NoError;
}

// Once the lock is taken no drain is running, and a drain that comes later finds the state changed
// and returns. That makes it possible to cancel the wait and release its result here.
void LoopbackCapture::StopCapture() {
    while (drainLock.exchange(1) != 0) {
    }
    // Zero means nothing is armed, as after a start that failed before StartCapture.
    if (sampleReadyKey != 0) {
        MFCancelWorkItem(sampleReadyKey);
        sampleReadyKey = 0;
    }
    ReleaseAndClear(sampleReadyResult);
    drainLock = 0;
    // Null when the activation failed before it obtained a client, since Stop also runs from
    // Error.
    if (audioClient != nullptr) {
        audioClient->Stop();
    }
    if (const HRESULT hr = MFPutWorkItem2(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0, &finishCapture, nullptr);
        FAILED(hr)) {
        NIVRA_LOG_DEBUG("LoopbackCapture: MFPutWorkItem2 failed. Error: {}", hr);
    }
}

void LoopbackCapture::FinishCapture() {
    // The state comes before the event: Stop wakes on the event and sets NotStarted, which a later
    // Finished would overwrite.
    SetState(LoopbackCaptureState::Finished);
    SetEvent(captureFinishedEvent.Get());
}

// Unlocks the queue before the shutdown, as the queue belongs to the platform. Each mark is
// cleared only after its call succeeded, so a repeated call skips what is already undone and tries
// again what failed.
HRESULT LoopbackCapture::DestroyLoopbackCapture() {
    if (workQueueId != 0) {
        LOOPBACK_RETURN_IF_FAILED(MFUnlockWorkQueue(workQueueId));
        workQueueId = 0;
    }
    if (platformStarted) {
        LOOPBACK_RETURN_IF_FAILED(MFShutdown());
        platformStarted = false;
    }
    return S_OK;
}

// The callback is ignored, and 0 is the answer for whatever is passed.
std::uint8_t LoopbackCapture::EnableClippingDetection(ClippingCallback) { return 0; }

// The byte count is atomic and may be read while packets arrive. It includes silent packets and
// those read but not delivered during a stop, and a new start does not reset it.
void LoopbackCapture::Print(std::ostream& os) {
    os << "\nLoopback Capture" << "\nProcess Id: " << processId << "\nInclude Process: " << (include ? 1 : 0)
       << "\nCaptured Bytes: " << capturedBytes.load();
}

}  // namespace Nivra::MediaSP
