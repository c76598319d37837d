#pragma once
// The graph source of one process tree's audio (or of everything but that tree),
// captured through the process-loopback audio client in the graph's own sample
// format, so packets need no conversion. Packets are drained on the shared
// "Capture" work queue; start, stop and finish run on the multithreaded queue.
//
// Threads: Start and Stop run on the graph owner's thread and wait, for a bounded
// time, on the asynchronous steps they depend on. ActivateCompleted runs on a
// platform thread; the frame callback runs on a "Capture" queue thread with the
// capture client's own buffer, valid only during the call. The object is
// reference-counted for COM as well: queued work items, the sample-ready result
// and the activation operation keep it alive, and the shared owner's release
// stops it and drops one COM reference.
#include "Definitions/ISourceMedia.h"

#include <audioclient.h>
#include <mfapi.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Nivra::MediaSP {

enum class LoopbackCaptureState : std::int32_t {
    NotStarted = 0,
    Error = 1,
    Initialized = 2,
    Starting = 3,
    Capturing = 4,
    Stopping = 5,
    Finished = 6,
};

class LoopbackCapture : public ISourceMedia, public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
public:
    // Nothing is validated here; Start checks the frame spec.
    static std::pair<MediaSPErr, std::shared_ptr<LoopbackCapture>> Create(std::uint32_t processId, bool include,
                                                                          const AudioFrameSpecPtr& frameSpec);
    ~LoopbackCapture() override;

    MediaSPErr Start(const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    // Not supported: the callback is dropped.
    std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) override;
    void Print(std::ostream& os) override;

    LoopbackCaptureState State() const { return state.load(); }

    // IUnknown: IUnknown, IAgileObject, IMarshal (the free-threaded marshaler) and
    // IActivateAudioInterfaceCompletionHandler.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    unsigned long STDMETHODCALLTYPE AddRef() override;
    unsigned long STDMETHODCALLTYPE Release() override;
    // Called once by the platform when the activation has completed.
    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override;

private:
    class AsyncCallback : public IMFAsyncCallback {
    public:
        explicit AsyncCallback(LoopbackCapture* owner) : owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        unsigned long STDMETHODCALLTYPE AddRef() override { return owner->AddRef(); }
        unsigned long STDMETHODCALLTYPE Release() override { return owner->Release(); }
        HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override;

        DWORD queueId = MFASYNC_CALLBACK_QUEUE_MULTITHREADED;

    protected:
        ~AsyncCallback() = default;
        LoopbackCapture* owner;
    };
    class CallbackStartCapture final : public AsyncCallback {
    public:
        using AsyncCallback::AsyncCallback;
        HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;
    };
    class CallbackStopCapture final : public AsyncCallback {
    public:
        using AsyncCallback::AsyncCallback;
        HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;
    };
    class CallbackSampleReady final : public AsyncCallback {
    public:
        using AsyncCallback::AsyncCallback;
        HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;
    };
    class CallbackFinishCapture final : public AsyncCallback {
    public:
        using AsyncCallback::AsyncCallback;
        HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;
    };

    // Owns a Windows event handle.
    class ScopedEvent {
    public:
        ScopedEvent() = default;
        ScopedEvent(const ScopedEvent&) = delete;
        ScopedEvent& operator=(const ScopedEvent&) = delete;
        ~ScopedEvent() { Reset(); }
        void Reset(HANDLE handle = nullptr);
        HANDLE Get() const { return event; }

    private:
        HANDLE event = nullptr;
    };

    LoopbackCapture(std::uint32_t processId, bool include, const AudioFrameSpecPtr& frameSpec);

    HRESULT InitializeLoopbackCapture();
    HRESULT ActivateAudioClient(IActivateAudioInterfaceAsyncOperation* operation);
    void StartCapture();
    void StopCapture();
    void FinishCapture();
    void OnSampleReady();
    HRESULT ArmSampleReady();
    // Zeros of at least that many bytes; under the drain lock.
    std::uint8_t* SilenceOf(std::uint64_t bytes);
    HRESULT DestroyLoopbackCapture();
    void SetState(LoopbackCaptureState newState);
    // Waits, for a bounded time, until the start item has moved the state on.
    void WaitWhileStarting(std::chrono::milliseconds timeout);
    // The shared owner's release: stops the capture and drops the owner's reference.
    static void ReleaseOwner(LoopbackCapture* capture);

    CallbackStartCapture startCapture{this};
    CallbackStopCapture stopCapture{this};
    CallbackSampleReady sampleReady{this};
    CallbackFinishCapture finishCapture{this};
    std::atomic<unsigned long> references{1};

    const std::uint32_t processId;
    const bool include;
    AudioFrameSpecPtr frameSpec;
    FrameCallback frameCallback;
    bool platformStarted = false;
    DWORD workQueueId = 0;
    std::atomic<std::uint64_t> capturedBytes{0};
    std::atomic<LoopbackCaptureState> state{LoopbackCaptureState::NotStarted};
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    // True while Start waits for the activation; a completion that comes after
    // Start gave up leaves the object alone.
    std::atomic<bool> activationAwaited{false};
    WAVEFORMATEX captureFormat{};
    HRESULT activationResult = E_UNEXPECTED;
    // Written under the drain lock, so a drain and the stop item never disagree
    // on whether a waiting work item is pending.
    MFWORKITEM_KEY sampleReadyKey = 0;
    IAudioClient* audioClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    IMFAsyncResult* sampleReadyResult = nullptr;
    // Makes the object free-threaded for any apartment that receives it.
    IUnknown* marshaler = nullptr;
    ScopedEvent sampleReadyEvent;
    ScopedEvent activationDoneEvent;
    ScopedEvent captureFinishedEvent;
    std::atomic<std::int32_t> drainLock{0};
    // Zeros only; grown, never shrunk, so a silent packet costs no allocation
    // after the largest one seen.
    std::vector<std::uint8_t> silenceBuffer;
};

}  // namespace Nivra::MediaSP
