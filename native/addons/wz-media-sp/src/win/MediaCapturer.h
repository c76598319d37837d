#pragma once
// Captures one endpoint through a shared-mode, event-driven audio client on a
// capture thread of its own, and hands every packet, unconverted and in the
// endpoint's mix format, to one frame callback. In loopback mode the endpoint is a
// render endpoint whose mix is captured. When Windows disconnects the stream's
// session the capturer stops itself, drops its audio client and emits the
// matching graph-invalidation code on errorSignal.
//
// Threads: Initialize, Start, Stop, GetOutputSampleSpec and Print run on the
// owner's thread. The frame callback runs on the capture thread and must not call
// Stop; its buffer is the endpoint's own (or the silence buffer) and is valid only
// during the call. errorSignal is emitted on the session-notification thread.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "Signals/WzSignal.h"
#include "win/ComObjectFactory.h"
#include "win/SessionTracker/AudioSession.h"
#include "win/Win32ConditionVariable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace Nivra::MediaSP::Win {

// Held in a shared pointer: the session handler keeps only a weak reference, so a
// disconnect that races the capturer's destruction finds it gone.
class MediaCapturer : public std::enable_shared_from_this<MediaCapturer>, Utils::NonCopyable, Utils::NonMovable {
public:
    using FrameCallback = std::function<void(const MediaFrameBuffer& frame)>;

    // Stores its arguments and creates the data-ready event; nothing else.
    MediaCapturer(std::shared_ptr<IMMDevice> device, bool loopback, FrameCallback frameCallback,
                  std::shared_ptr<Utils::Dispatcher> dispatcher, std::shared_ptr<ComObjectFactory> factory);
    // Stops a running capture and joins its thread.
    ~MediaCapturer();

    // Sets up the audio client, the capture client, the session tracker and the
    // event. Called once before Start (again only after a disconnect).
    MediaSPErr Initialize();
    // The mix format; an all-zero spec and NotInitialized before Initialize or
    // after a disconnect.
    std::pair<AudioSampleSpec, MediaSPErr> GetOutputSampleSpec();
    MediaSPErr Start();
    MediaSPErr Stop();
    void Print(std::ostream& os);

    Utils::WzSignal<void(MediaSPErr)> errorSignal;

private:
    std::pair<std::shared_ptr<SessionTracker::AudioSession>, Utils::Connection> CreateAudioSessionTracker(
        const std::shared_ptr<IAudioClient>& audioClient);
    void OnSessionStateChanged(const SessionTracker::SessionStateChangedEventArgs& args);
    // True when the thread could not be started.
    bool RunCapturingThread();
    static void CapturingThread(MediaCapturer* capturer);
    void MediaCapturingWorker();
    // Reads one packet and delivers it; the HRESULT of GetBuffer, S_FALSE when the
    // read succeeded without frames.
    HRESULT ReadPacket(IAudioCaptureClient& captureClient, std::uint32_t bytesPerFrame);
    std::uint8_t* SilenceOf(std::uint64_t bytes);
    // Loopback: delivers the silence from the timeline's end up to a counter
    // value (100-ns units), in blocks of at most 10 ms, and moves the end there;
    // nothing for less than 10 ms.
    void FillTimeline(std::uint64_t until, std::uint32_t sampleRate, std::uint32_t bytesPerFrame);
    // Ends the capture after the endpoint was lost under a running stream; true for
    // the one caller that reports it.
    bool Invalidate();

    // Zeros only; grown, never shrunk, so a silent packet costs no allocation
    // after the largest one seen.
    std::vector<std::uint8_t> silenceBuffer = std::vector<std::uint8_t>(2, 0);
    std::atomic<bool> running{false};
    std::shared_ptr<IMMDevice> device;
    bool loopback;
    FrameCallback frameCallback;
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    std::shared_ptr<ComObjectFactory> factory;
    // Shared by the owner's thread, the capture thread and the session handler:
    // only the atomic shared-pointer operations touch these two.
    std::shared_ptr<IAudioClient> audioClient;
    AudioSampleSpec outputSampleSpec{AudioSampleFormat::Short, 0, 0};
    std::shared_ptr<IAudioCaptureClient> captureClient;
    std::shared_ptr<SessionTracker::AudioSession> sessionTracker;
    Utils::Connection sessionConnection;
    Win32ConditionVariable dataReadyEvent;
    std::uint64_t lastDevicePosition = 0;
    std::uint64_t lastPacketFrames = 0;
    // Loopback: the counter (100-ns units) at the end of the audio delivered so
    // far, and whether the speaker has been quiet since (no packet at a wake-up).
    std::uint64_t timeline = 0;
    bool quiet = false;
    // The largest gap filled with silence: 10 ms at the mix rate.
    std::uint64_t gapLimit = 0;
    std::thread captureThread;
    std::atomic<std::uint64_t> getBufferErrorCount{0};
    // A lost endpoint is reported once, by the session handler or the capture thread.
    std::atomic<bool> invalidationReported{false};
    // Set by Initialize when a session tracker watches the stream; read by the
    // capture thread, which then leaves the report of a lost stream to it.
    std::atomic<bool> tracked{false};
};

}  // namespace Nivra::MediaSP::Win
