#include "win/MediaRenderer.h"

#include "MA/MAUtils.h"
#include "win/AudioSampleSpecFrom.h"
#include "win/ErrorText.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace Nivra::MediaSP::Win {
namespace {

// Shared-mode buffer of 50 ms, in hundred-nanosecond units: a 10 ms frame normally
// fits at once.
constexpr REFERENCE_TIME kBufferDuration = 500000;
constexpr int kWriteAttempts = 2;
constexpr std::uint64_t kMinimumSleepMs = 2;
// The graph's frames come at its capture endpoint's pace, and the render endpoint
// plays at its own: the two clocks drift apart by up to a few hundred parts per
// million, which over a long call would fill the buffer until frames are dropped,
// or drain it into underruns. The renderer keeps the level after each write near
// half the buffer: the first write is preceded by the silence that brings the level
// there, so that a steady road never has to build its cushion while it plays. Once
// the first half second has shown the level, a smoothed level more than a tenth of
// the buffer too high is brought back in one step, by dropping the end of a write;
// one too low, by repeating the last frame of a write, at most once in
// kFramesPerRepeat frames (1000 ppm, well past any crystal's drift), and a buffer
// that ran nearly dry is topped back up with silence. Each change moves the
// echo path under an echo canceller, which finds a step again and follows a rare
// slip, but not a slip on every write.
constexpr std::uint64_t kUnsteeredWrites = 50;
constexpr double kLevelSmoothing = 1.0 / 32.0;
constexpr std::uint64_t kFramesPerRepeat = 1000;

// A lost stream fails the calls at once, and the session's notice, which names the
// reason, follows on another thread: a write reports the loss itself only when no
// notice came within this time.
constexpr auto kSessionReportGrace = std::chrono::milliseconds(500);

// The stream is gone for good: every later call would fail the same way.
bool IsStreamLost(HRESULT hr) { return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING; }

}  // namespace

MediaRenderer::MediaRenderer(std::shared_ptr<IMMDevice> device, std::shared_ptr<Utils::Dispatcher> dispatcher,
                             std::shared_ptr<ComObjectFactory> factory)
    : device(std::move(device)),
      dispatcher(std::move(dispatcher)),
      factory(std::move(factory)),
      lifetime(std::make_shared<Lifetime>()) {
    lifetime->renderer = this;
}

MediaRenderer::~MediaRenderer() {
    if (started) {
        NIVRA_LOG_WARN("~MediaRenderer() The MediaRenderer is not stopped.");
        Stop();
    }
    {
        std::lock_guard lock(lifetime->mutex);
        lifetime->renderer = nullptr;
    }
    { auto dropped = std::move(sessionTracking.connection); }
    sessionTracking.session.reset();
    renderClient.reset();
    audioClient.reset();
}

MediaSPErr MediaRenderer::Initialize() {
    if (!device) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): The media device is null.");
        return MediaSPErr::InvalidArgument;
    }
    if (!dispatcher) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): The dispatcher is null.");
        return MediaSPErr::InvalidArgument;
    }
    if (!factory) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): The Com object factory is null.");
        return MediaSPErr::InvalidArgument;
    }
    // On the dispatcher as a whole: the session's first notice may come as soon as
    // it is tracked, and its teardown then runs only after the clients are stored.
    return dispatcher->AddTaskWithResult([this] { return InitializeTask(); }).get();
}

MediaSPErr MediaRenderer::InitializeTask() {
    if (audioClient) {
        NIVRA_LOG_WARN("MediaRenderer::Initialize(): MediaCapture is already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }

    // Held locally until everything is in place, so a failure leaves nothing behind.
    auto client = factory->AudioClientFrom(device);
    if (!client) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): Unable to activate AudioClient on the device.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): AudioClient activated");

    auto mixFormat = factory->WaveFormatexFor(client.get());
    if (!mixFormat) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): Unable to get WaveFormatex.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): WaveFormatex obtained");

    const HRESULT initialized = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_NOPERSIST,
                                                   kBufferDuration, 0, mixFormat.get(), nullptr);
    if (initialized == AUDCLNT_E_DEVICE_IN_USE) {
        NIVRA_LOG_ERROR(
            "MediaRenderer::Initialize(): Unable to initialize the audio client. The audio device is used in "
            "exclusive mode.");
        return MediaSPErr::SystemSinkDeviceInExclusiveMode;
    }
    if (initialized == E_ACCESSDENIED) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): Unable to initialize audio client, access denied.");
        return MediaSPErr::AccessDenied;
    }
    if (FAILED(initialized)) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): Unable to initialize audio client HRESULT: {}",
                        ErrorMessageOf(initialized));
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): AudioClient initialized");

    UINT32 frames = 0;
    if (const HRESULT hr = client->GetBufferSize(&frames); FAILED(hr)) {
        NIVRA_LOG_ERROR("Unable to get render media device audio client buffer size. HRESULT: {}",
                        ErrorMessageOf(hr));
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): AudioClient buffer size: {}", frames);

    auto render = factory->AudioRenderClientFrom(client.get());
    if (!render) {
        NIVRA_LOG_ERROR("MediaRenderer::Initialize(): Unable to get media device render client.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): AudioRenderClient obtained");

    SessionTracking tracking = CreateAudioSessionTracker(client.get());

    bufferFrameCount = frames;
    inputSampleSpec = AudioSampleSpecFrom(mixFormat);
    sampleRate = mixFormat->nSamplesPerSec;
    bytesPerFrame = inputSampleSpec.format == AudioSampleFormat::Unknown ? 0 : MA::BytesPerFrameOf(inputSampleSpec);
    renderClient = std::move(render);
    sessionTracking = std::move(tracking);
    audioClient = std::move(client);
    lostAt.reset();
    mixFormat.reset();
    NIVRA_LOG_INFO("MediaRenderer::Initialize(): MediaRenderer initialized");
    return MediaSPErr::NoError;
}

MediaRenderer::SessionTracking MediaRenderer::CreateAudioSessionTracker(IAudioClient* client) {
    auto control = factory->AudioSessionControlFrom(client);
    if (!control) {
        NIVRA_LOG_ERROR("MediaRenderer::CreateAudioSessionTracker(): Unable to get audio session control.");
        return {};
    }
    NIVRA_LOG_INFO("MediaRenderer::CreateAudioSessionTracker(): AudioSessionControl obtained");
    auto deleter = control.get_deleter();
    std::shared_ptr<IAudioSessionControl> shared(control.release(), std::move(deleter));
    auto session = SessionTracker::AudioSession::Create(std::move(shared), dispatcher);
    if (!session) {
        NIVRA_LOG_ERROR("MediaRenderer::CreateAudioSessionTracker(): Unable to create AudioSession.");
        return {};
    }
    NIVRA_LOG_INFO("MediaRenderer::CreateAudioSessionTracker(): AudioSession created");
    // Runs on the notification thread, inside the session's own callback: it only
    // posts the teardown, which waits for the dispatcher and releases the session.
    auto connection = session->signal.Connect(
        [weakLifetime = std::weak_ptr<Lifetime>(lifetime), weakDispatcher = std::weak_ptr<Utils::Dispatcher>(dispatcher)](
            const SessionTracker::SessionStateChangedEventArgs& args) {
            if (!args.disconnectReason) {
                return;
            }
            auto target = weakDispatcher.lock();
            if (!target) {
                return;
            }
            const MediaSPErr reason = SessionTracker::MediaSPErrFrom(*args.disconnectReason);
            target->AddTask([weakLifetime, reason] {
                auto held = weakLifetime.lock();
                if (!held) {
                    return;
                }
                std::lock_guard lock(held->mutex);
                if (held->renderer != nullptr) {
                    held->renderer->OnSessionDisconnected(reason);
                }
            });
        });
    return SessionTracking{std::move(session), std::move(connection)};
}

void MediaRenderer::OnSessionDisconnected(MediaSPErr reason) {
    // A write that found the stream lost long before may have released it and
    // reported the loss already.
    if (Uninitialize()) {
        errorSignal.Emit(reason);
    }
}

bool MediaRenderer::Uninitialize() {
    if (!audioClient) {
        return false;
    }
    StopTask();
    started = false;
    audioClient.reset();
    renderClient.reset();
    // Released here, on the dispatcher: the session waits for a notification of
    // its own that is under way, which never waits for this thread.
    { auto dropped = std::move(sessionTracking.connection); }
    sessionTracking.session.reset();
    return true;
}

std::pair<AudioSampleSpec, MediaSPErr> MediaRenderer::GetInputSampleSpec() const {
    const auto spec = [this]() -> std::pair<AudioSampleSpec, MediaSPErr> {
        if (!audioClient) {
            return {AudioSampleSpec{AudioSampleFormat::Short, 0, 0}, MediaSPErr::NotInitialized};
        }
        return {inputSampleSpec, MediaSPErr::NoError};
    };
    if (!dispatcher) {
        return spec();
    }
    return dispatcher->AddTaskWithResult(spec).get();
}

void MediaRenderer::ResetCounters() {
    writesSinceStart = 0;
    framesSinceRepeat = 0;
    GetPaddingErrorCount = 0;
    NoAvailableBufferErrorCount = 0;
    GetBufferErrorCount = 0;
    ReleaseBufferErrorCount = 0;
    PendingBufferWriteCount = 0;
}

MediaSPErr MediaRenderer::Start() {
    if (!dispatcher) {
        NIVRA_LOG_ERROR("MediaRenderer::Start(): MediaRenderer is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    return dispatcher->AddTaskWithResult([this] { return StartTask(); }).get();
}

MediaSPErr MediaRenderer::StartTask() {
    if (!audioClient) {
        NIVRA_LOG_ERROR("MediaRenderer::Start(): MediaRenderer is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    if (started) {
        NIVRA_LOG_WARN("MediaRenderer::Start(): MediaRenderer is started.");
        return MediaSPErr::AlreadyStarted;
    }
    ResetCounters();
    if (const HRESULT hr = audioClient->Start(); FAILED(hr)) {
        NIVRA_LOG_ERROR("Unable to start render media device audio client. HRESULT: {}", ErrorMessageOf(hr));
        return MediaSPErr::SystemAudioConnectFailed;
    }
    started = true;
    return MediaSPErr::NoError;
}

MediaSPErr MediaRenderer::Stop() {
    if (!dispatcher) {
        NIVRA_LOG_ERROR("MediaRenderer::Stop(): MediaRenderer is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    return dispatcher->AddTaskWithResult([this] { return StopTask(); }).get();
}

MediaSPErr MediaRenderer::StopTask() {
    if (!audioClient) {
        NIVRA_LOG_ERROR("MediaRenderer::Stop(): MediaRenderer is not initialized.");
        return MediaSPErr::NotInitialized;
    }
    if (!started) {
        NIVRA_LOG_WARN("MediaRenderer::Stop(): MediaRenderer is not started.");
        return MediaSPErr::NotStarted;
    }
    // A lost stream plays nothing any more: it is as stopped as it can be.
    if (const HRESULT hr = audioClient->Stop(); FAILED(hr) && !IsStreamLost(hr)) {
        NIVRA_LOG_ERROR("Unable to stop render media device audio client. HRESULT: {}", ErrorMessageOf(hr));
        return MediaSPErr::SystemAudioConnectFailed;
    }
    started = false;
    const std::string statistics = fmt::format(
        "\nMediaRenderer: \n  GetPaddingErrorCount: {}\n  NoAvailableBufferErrorCount: {}\n  GetBufferErrorCount: "
        "{}\n  ReleaseBufferErrorCount: {}\n  PendingBufferWriteCount: {}",
        GetPaddingErrorCount.load(), NoAvailableBufferErrorCount.load(), GetBufferErrorCount.load(),
        ReleaseBufferErrorCount.load(), PendingBufferWriteCount.load());
    NIVRA_LOG_INFO("MediaRenderer::Stop(): Statistics: {}", statistics);
    return MediaSPErr::NoError;
}

MediaSPErr MediaRenderer::Write(const MediaFrameBuffer& buffer) {
    if (!dispatcher) {
        return MediaSPErr::NotStarted;
    }
    return dispatcher->AddTaskWithResult([this, &buffer] { return WriteTask(buffer); }).get();
}

MediaSPErr MediaRenderer::OnStreamLost(HRESULT hr) {
    const auto now = std::chrono::steady_clock::now();
    if (!lostAt) {
        lostAt = now;
        lostResult = hr;
    }
    if (sessionTracking.session && now - *lostAt < kSessionReportGrace) {
        return MediaSPErr::InternalError;
    }
    Uninitialize();
    errorSignal.Emit(lostResult == AUDCLNT_E_SERVICE_NOT_RUNNING ? MediaSPErr::GraphInvalidatedReasonServerShutDown
                                                                  : MediaSPErr::GraphInvalidatedReasonDeviceRemoved);
    return MediaSPErr::InternalError;
}

MediaSPErr MediaRenderer::WriteTask(const MediaFrameBuffer& buffer) {
    if (!started) {
        return MediaSPErr::NotStarted;
    }
    // An endpoint of a format without a sample size plays nothing; its owner never
    // gets this far, since no conversion chain towards it can be built.
    if (bytesPerFrame == 0) {
        return MediaSPErr::InvalidArgument;
    }
    std::uint64_t framesRemaining = buffer.size / bytesPerFrame;
    const std::uint8_t* source = buffer.data;
    if (lostAt) {
        ++GetPaddingErrorCount;
        return OnStreamLost(lostResult);
    }
    int slip = 0;
    for (int attempt = 0; attempt < kWriteAttempts && framesRemaining > 0; ++attempt) {
        UINT32 padding = 0;
        if (const HRESULT hr = audioClient->GetCurrentPadding(&padding); FAILED(hr)) {
            NIVRA_LOG_ERROR("Failed to get current render media device padding, HRESULT: {}", ErrorMessageOf(hr));
            ++GetPaddingErrorCount;
            return IsStreamLost(hr) ? OnStreamLost(hr) : MediaSPErr::InternalError;
        }
        if (attempt == 0) {
            slip = SteerLevel(padding, framesRemaining);
            if (slip < 0) {
                framesRemaining -= std::min<std::uint64_t>(static_cast<std::uint64_t>(-slip), framesRemaining - 1);
            }
        }
        const std::uint32_t available = bufferFrameCount - std::min(padding, bufferFrameCount);
        if (available == 0) {
            NIVRA_LOG_TRACE("No available buffer to render in media device. Frame count: {}", framesRemaining);
            ++NoAvailableBufferErrorCount;
            return MediaSPErr::NoError;
        }
        const auto frames = static_cast<UINT32>(std::min<std::uint64_t>(framesRemaining, available));
        // The last frame once more, when it all fits with room to spare.
        const UINT32 repeated = slip > 0 && frames == framesRemaining && frames < available ? 1 : 0;
        BYTE* target = nullptr;
        if (const HRESULT hr = renderClient->GetBuffer(frames + repeated, &target); FAILED(hr)) {
            NIVRA_LOG_ERROR("Failed to get render media device buffer, HRESULT: {}", ErrorMessageOf(hr));
            ++GetBufferErrorCount;
            return MediaSPErr::InternalError;
        }
        const std::uint64_t bytes = std::uint64_t{frames} * bytesPerFrame;
        std::memcpy(target, source, bytes);
        if (repeated != 0) {
            std::memcpy(target + bytes, source + bytes - bytesPerFrame, bytesPerFrame);
        }
        if (FAILED(renderClient->ReleaseBuffer(frames + repeated, 0))) {
            NIVRA_LOG_ERROR("Failed to release render media device buffer");
            ++ReleaseBufferErrorCount;
            return MediaSPErr::InternalError;
        }
        framesRemaining -= frames;
        source += bytes;
        if (framesRemaining == 0) {
            return MediaSPErr::NoError;
        }
        // Half the time the rest takes to play, so the endpoint has made room.
        const std::uint64_t sleepMs = std::max<std::uint64_t>((framesRemaining * 1000 / sampleRate) / 2, kMinimumSleepMs);
        NIVRA_LOG_TRACE("Media render device repeat write: {}, {}, {}, {}, {}", frames, framesRemaining, available,
                        padding, sleepMs);
        ++PendingBufferWriteCount;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    return MediaSPErr::NoError;
}

bool MediaRenderer::AddSilence(UINT32 frames) {
    BYTE* data = nullptr;
    return SUCCEEDED(renderClient->GetBuffer(frames, &data)) &&
           SUCCEEDED(renderClient->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT));
}

int MediaRenderer::SteerLevel(UINT32& padding, std::uint64_t frames) {
    const double target = bufferFrameCount / 2.0;
    const double tolerance = bufferFrameCount / 10.0;
    if (writesSinceStart == 0 && static_cast<double>(padding + frames) < target) {
        const auto silence = static_cast<UINT32>(target - static_cast<double>(padding + frames));
        if (AddSilence(silence)) {
            NIVRA_LOG_TRACE("MediaRenderer: {} frames of silence ahead of the first write", silence);
            padding += silence;
        }
    }
    const double levelAfter = static_cast<double>(padding) + static_cast<double>(frames);
    level = writesSinceStart == 0 ? levelAfter : level + kLevelSmoothing * (levelAfter - level);
    framesSinceRepeat += frames;
    if (++writesSinceStart <= kUnsteeredWrites) {
        return 0;
    }
    if (padding < bufferFrameCount / 10 && padding + frames < target) {
        const auto silence = static_cast<UINT32>(target - static_cast<double>(padding + frames));
        if (AddSilence(silence)) {
            NIVRA_LOG_TRACE("MediaRenderer: the endpoint ran nearly dry, {} frames of silence added", silence);
            padding += silence;
            level = target;
        }
        return 0;
    }
    // Too much in the buffer (frames held up on a loaded machine, then written at
    // once, or a slow speaker) goes in one step: the echo path jumps once, which an
    // echo canceller finds again, instead of sliding for many seconds.
    if (level > target + tolerance && levelAfter > target && frames > 1) {
        const auto dropped = static_cast<std::uint64_t>(std::min(levelAfter - target, static_cast<double>(frames - 1)));
        NIVRA_LOG_TRACE("MediaRenderer: {} frames dropped to bring the level back", dropped);
        level = levelAfter - static_cast<double>(dropped);
        return -static_cast<int>(dropped);
    }
    if (framesSinceRepeat < kFramesPerRepeat || level >= target - tolerance) {
        return 0;
    }
    framesSinceRepeat = 0;
    return 1;
}

}  // namespace Nivra::MediaSP::Win
