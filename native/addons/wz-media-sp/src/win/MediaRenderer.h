#pragma once
// Plays PCM frames on one render endpoint through a shared-mode render client in
// push mode: each write asks how much room the endpoint buffer has, copies what
// fits and, when a frame does not fit at once, sleeps and tries exactly once more;
// what still does not fit is dropped, never queued.
//
// Threads: Initialize, Start and Stop come from the owner's control thread, Write
// from the owner's dispatcher thread. The clients, the session and the started
// flag are used only on that dispatcher: every call runs its work, checks
// included, as a task there and the caller waits for it (inline when called on the
// dispatcher itself). Session notifications arrive on Windows' own threads, where
// waiting, unregistering and releasing the session are forbidden: a disconnect
// only posts the teardown to the dispatcher, which stops and releases the clients
// and the session and then raises the error signal there. A stream that fails
// under a write is kept until the session's notice names the reason, for a while.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "Signals/WzSignal.h"
#include "win/ComObjectFactory.h"
#include "win/SessionTracker/AudioSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Nivra::MediaSP::Win {

class MediaRenderer : Utils::NonCopyable, Utils::NonMovable {
public:
    // Any pointer may be null; Initialize refuses that.
    MediaRenderer(std::shared_ptr<IMMDevice> device, std::shared_ptr<Utils::Dispatcher> dispatcher,
                  std::shared_ptr<ComObjectFactory> factory);
    ~MediaRenderer();

    MediaSPErr Initialize();
    // The endpoint's mix format; NotInitialized and a zeroed spec before Initialize.
    std::pair<AudioSampleSpec, MediaSPErr> GetInputSampleSpec() const;
    MediaSPErr Start();
    MediaSPErr Stop();
    // Plays whole frames of the input sample spec; a trailing partial frame is not played.
    MediaSPErr Write(const MediaFrameBuffer& buffer);

    // Graph-invalidation codes (GraphInvalidatedReason...).
    Utils::WzSignal<void(MediaSPErr)> errorSignal;

private:
    struct SessionTracking {
        std::shared_ptr<SessionTracker::AudioSession> session;
        Utils::Connection connection;
    };
    // Reached by the tasks that session notifications post: they find the renderer
    // only while it lives, and its destructor waits for one under way.
    struct Lifetime {
        std::mutex mutex;
        MediaRenderer* renderer = nullptr;
    };

    // The tasks, on the dispatcher.
    MediaSPErr InitializeTask();
    MediaSPErr StartTask();
    MediaSPErr StopTask();
    MediaSPErr WriteTask(const MediaFrameBuffer& buffer);
    // Keeps the endpoint's level against clock drift, before a write of that many
    // frames at that padding: answers -n to drop n frames, 1 to repeat one, 0 for
    // neither; may first add silence, before the first write or to a buffer that
    // ran nearly dry (and then raises the padding by it).
    int SteerLevel(UINT32& padding, std::uint64_t frames);
    // Queues that many frames of silence; false when the endpoint refused them.
    bool AddSilence(UINT32 frames);

    SessionTracking CreateAudioSessionTracker(IAudioClient* client);
    void OnSessionDisconnected(MediaSPErr reason);
    // A write found the stream gone (invalidated, or the audio service stopped).
    MediaSPErr OnStreamLost(HRESULT hr);
    // Stops and releases the clients and the session; false when there was
    // nothing to release.
    bool Uninitialize();
    void ResetCounters();

    std::atomic<bool> started{false};
    std::shared_ptr<IMMDevice> device;
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    std::shared_ptr<ComObjectFactory> factory;
    ComUniquePtr<IAudioClient> audioClient;
    AudioSampleSpec inputSampleSpec{AudioSampleFormat::Unknown, 0, 0};
    ComUniquePtr<IAudioRenderClient> renderClient;
    SessionTracking sessionTracking;
    std::uint32_t bufferFrameCount = 0;
    std::uint64_t bytesPerFrame = 0;
    std::uint32_t sampleRate = 0;
    // Level steering, on the dispatcher: writes since Start, the smoothed level
    // after a write and the frames written since the last repeat, in frames.
    std::uint64_t writesSinceStart = 0;
    double level = 0.0;
    std::uint64_t framesSinceRepeat = 0;
    std::atomic<std::uint64_t> GetPaddingErrorCount{0};
    std::atomic<std::uint64_t> NoAvailableBufferErrorCount{0};
    std::atomic<std::uint64_t> GetBufferErrorCount{0};
    std::atomic<std::uint64_t> ReleaseBufferErrorCount{0};
    std::atomic<std::uint64_t> PendingBufferWriteCount{0};
    // Set when a write first found the stream lost, with what the stream answered.
    std::optional<std::chrono::steady_clock::time_point> lostAt;
    HRESULT lostResult = S_OK;
    const std::shared_ptr<Lifetime> lifetime;
};

}  // namespace Nivra::MediaSP::Win
