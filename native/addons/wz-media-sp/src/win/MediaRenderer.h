#pragma once
// Plays PCM frames on one render endpoint through a shared-mode render client in
// push mode: each write asks how much room the endpoint buffer has, copies what
// fits and, when a frame does not fit at once, sleeps and tries exactly once more;
// what still does not fit is dropped, never queued.
//
// Threads: Initialize, Start and Stop come from the owner's control thread, Write
// from the owner's dispatcher thread. Every WASAPI call except GetBufferSize runs
// as a task on that dispatcher and the caller waits for it (inline when called on
// the dispatcher itself). Session notifications arrive on Windows' own threads: a
// disconnect stops and releases the clients inside one dispatcher task, so it never
// overlaps a write, and then raises the error signal on the notification thread. An
// endpoint that becomes invalid during a write is released the same way and
// reported on the dispatcher thread.
#include "Definitions/Definitions.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "Signals/WzSignal.h"
#include "win/ComObjectFactory.h"
#include "win/SessionTracker/AudioSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // Lets a session notification that is already under way finish before the
    // renderer goes, and ignores one that comes after.
    struct Lifetime {
        std::mutex mutex;
        bool alive = true;
    };

    SessionTracking CreateAudioSessionTracker(IAudioClient* client);
    void OnSessionStateChanged(const SessionTracker::SessionStateChangedEventArgs& args);
    // Stops and releases the clients and the session, on the dispatcher; false when
    // there was nothing to release.
    bool Uninitialize();
    MediaSPErr WriteTask(const MediaFrameBuffer& buffer);
    // Keeps the endpoint's level against clock drift, before a write of that many
    // frames at that padding: answers -1 to drop a frame, 1 to repeat one, 0 for
    // neither; may first add silence to a buffer that ran nearly dry (and then
    // raises the padding by it).
    int SteerLevel(UINT32& padding, std::uint64_t frames);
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
    // Level steering, on the dispatcher: writes since Start and the smoothed level
    // after a write, in frames.
    std::uint64_t writesSinceStart = 0;
    double level = 0.0;
    std::atomic<std::uint64_t> GetPaddingErrorCount{0};
    std::atomic<std::uint64_t> NoAvailableBufferErrorCount{0};
    std::atomic<std::uint64_t> GetBufferErrorCount{0};
    std::atomic<std::uint64_t> ReleaseBufferErrorCount{0};
    std::atomic<std::uint64_t> PendingBufferWriteCount{0};
    const std::shared_ptr<Lifetime> lifetime = std::make_shared<Lifetime>();
};

}  // namespace Nivra::MediaSP::Win
