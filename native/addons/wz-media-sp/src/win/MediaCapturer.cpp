#include "win/MediaCapturer.h"

#include "Logging/Logging.h"
#include "MA/MAUtils.h"
#include "ThreadUtils/ThreadName.h"
#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"
#include "win/AudioSampleSpecFrom.h"
#include "win/ComThreadInitializer.h"
#include "win/ErrorText.h"

#include <chrono>
#include <sstream>

namespace Nivra::MediaSP::Win {
namespace {

constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
// 50 ms in 100-nanosecond units.
constexpr REFERENCE_TIME kBufferDuration = 500000;
// A running endpoint signals every period (10 ms); a wait this long without a
// signal means the endpoint stalled or was lost, and the thread looks at the
// stream instead of waiting on for ever.
constexpr DWORD kDataReadyTimeoutMs = 200;
// A disconnected session fails the stream's calls at once, and its notification,
// which names the reason, follows on another thread: a lost stream is reported
// by the capture thread only when no notification came within this time.
constexpr auto kSessionReportGrace = std::chrono::milliseconds(500);

}  // namespace

MediaCapturer::MediaCapturer(std::shared_ptr<IMMDevice> device, bool loopback, FrameCallback frameCallback,
                             std::shared_ptr<Utils::Dispatcher> dispatcher, std::shared_ptr<ComObjectFactory> factory)
    : device(std::move(device)),
      loopback(loopback),
      frameCallback(std::move(frameCallback)),
      dispatcher(std::move(dispatcher)),
      factory(std::move(factory)) {}

MediaCapturer::~MediaCapturer() {
    // A capturer that its owner stopped is not stopped again: that would only log
    // a refusal.
    if (running.load()) {
        Stop();
    }
    // A capture thread that ended itself on a lost endpoint is still joinable.
    if (captureThread.joinable()) {
        captureThread.join();
    }
    { auto connection = std::move(sessionConnection); }
    sessionTracker.reset();
    std::atomic_store(&captureClient, std::shared_ptr<IAudioCaptureClient>());
    std::atomic_store(&audioClient, std::shared_ptr<IAudioClient>());
}

MediaSPErr MediaCapturer::Initialize() {
    if (!device) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): The media device is null.");
        return MediaSPErr::InvalidArgument;
    }
    if (!frameCallback) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): The the callback is empty.");
        return MediaSPErr::InvalidArgument;
    }
    if (std::atomic_load(&audioClient)) {
        NIVRA_LOG_WARN("MediaCapturer::Initialize(): MediaCapture is already initialized.");
        return MediaSPErr::AlreadyInitialized;
    }
    std::shared_ptr<IAudioClient> client = factory->AudioClientFrom(device);
    if (!client) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): Unable to activate AudioClient on the device.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    const WaveFormatPtr mixFormat = factory->WaveFormatexFor(client.get());
    if (!mixFormat) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): Unable to get WaveFormatex.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    const DWORD flags = kStreamFlags | (loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0);
    const HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, mixFormat.get(), nullptr);
    if (hr == AUDCLNT_E_DEVICE_IN_USE) {
        NIVRA_LOG_ERROR(
            "MediaCapturer::Initialize(): Unable to initialize audio client. The audio device is used in exclusive "
            "mode.");
        return MediaSPErr::SystemSourceDeviceInExclusiveMode;
    }
    if (hr == E_ACCESSDENIED) {
        NIVRA_LOG_ERROR("Unable to initialize audio client, access denied.");
        return MediaSPErr::AccessDenied;
    }
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): Unable to initialize audio client HRESULT: {}",
                        ErrorMessageOf(hr));
        return MediaSPErr::SystemAudioConnectFailed;
    }
    std::shared_ptr<IAudioCaptureClient> capture = factory->AudioCaptureClientFrom(client.get());
    if (!capture) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): Unable to get media device capture client.");
        return MediaSPErr::SystemAudioConnectFailed;
    }
    auto [tracker, connection] = CreateAudioSessionTracker(client);
    if (const HRESULT eventHr = client->SetEventHandle(dataReadyEvent.GetHandle()); FAILED(eventHr)) {
        NIVRA_LOG_ERROR("MediaCapturer::Initialize(): Unable to set capture media ready event. HRESULT: {}",
                        ErrorMessageOf(eventHr));
        { auto dropped = std::move(connection); }
        return MediaSPErr::SystemAudioConnectFailed;
    }
    std::atomic_store(&audioClient, client);
    outputSampleSpec = AudioSampleSpecFrom(mixFormat);
    std::atomic_store(&captureClient, capture);
    gapLimit = static_cast<std::uint32_t>(outputSampleSpec.sampleRate * 10u / 1000u);
    invalidationReported = false;
    tracked = tracker != nullptr;
    sessionTracker = std::move(tracker);
    sessionConnection = std::move(connection);
    return MediaSPErr::NoError;
}

std::pair<std::shared_ptr<SessionTracker::AudioSession>, Utils::Connection> MediaCapturer::CreateAudioSessionTracker(
    const std::shared_ptr<IAudioClient>& client) {
    std::shared_ptr<IAudioSessionControl> control = factory->AudioSessionControlFrom(client.get());
    if (!control) {
        NIVRA_LOG_ERROR(" MediaCapturer::CreateAudioSessionTracker(): Unable to get audio session control.");
        return {};
    }
    auto tracker = SessionTracker::AudioSession::Create(std::move(control), dispatcher);
    if (!tracker) {
        NIVRA_LOG_ERROR(" MediaCapturer::CreateAudioSessionTracker(): Unable to create AudioSession.");
        return {};
    }
    auto connection =
        tracker->signal.Connect([weak = weak_from_this()](const SessionTracker::SessionStateChangedEventArgs& args) {
            if (auto self = weak.lock()) {
                self->OnSessionStateChanged(args);
            }
        });
    return {std::move(tracker), std::move(connection)};
}

void MediaCapturer::OnSessionStateChanged(const SessionTracker::SessionStateChangedEventArgs& args) {
    if (!args.disconnectReason) {
        return;
    }
    Stop();
    std::atomic_store(&audioClient, std::shared_ptr<IAudioClient>());
    std::atomic_store(&captureClient, std::shared_ptr<IAudioCaptureClient>());
    // This runs inside the tracker's own signal: disconnect here, and let the
    // dispatcher destroy the tracker once the signal has returned.
    { auto connection = std::move(sessionConnection); }
    if (auto tracker = std::move(sessionTracker)) {
        dispatcher->AddTask([tracker = std::move(tracker)]() mutable { tracker.reset(); });
    }
    if (!invalidationReported.exchange(true)) {
        errorSignal.Emit(SessionTracker::MediaSPErrFrom(*args.disconnectReason));
    }
}

std::pair<AudioSampleSpec, MediaSPErr> MediaCapturer::GetOutputSampleSpec() {
    if (!std::atomic_load(&audioClient)) {
        NIVRA_LOG_ERROR("MediaCapturer::GetOutputSampleSpec(): MediaCapturer is not initialized.");
        return {AudioSampleSpec{AudioSampleFormat::Short, 0, 0}, MediaSPErr::NotInitialized};
    }
    return {outputSampleSpec, MediaSPErr::NoError};
}

bool MediaCapturer::RunCapturingThread() {
    try {
        // A thread that ended itself on a lost endpoint has finished by now.
        if (captureThread.joinable()) {
            captureThread.join();
        }
        captureThread = std::thread(&MediaCapturer::CapturingThread, this);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("MediaCapturer::RunCapturingThread(): Unable to run capturing thread. Error: {}", e.what());
        return true;
    }
    return false;
}

void MediaCapturer::CapturingThread(MediaCapturer* capturer) {
    Utils::SetCurrentThreadName("device-capture");
    ComThreadInitializer com;
    com.Initialize();
    Utils::MultimediaClassSchedulerServiceTask mmcss;
    mmcss.Initialize();
    capturer->MediaCapturingWorker();
    mmcss.Release();
    com.Release();
}

MediaSPErr MediaCapturer::Start() {
    NIVRA_LOG_INFO("MediaCapturer::Start()");
    if (running.exchange(true)) {
        NIVRA_LOG_ERROR("MediaCapturer::Start(): The capturing already started.");
        return MediaSPErr::AlreadyStarted;
    }
    auto client = std::atomic_load(&audioClient);
    if (!client) {
        NIVRA_LOG_ERROR("MediaCapturer::Start(): MediaCapturer is not initialized.");
        running = false;
        return MediaSPErr::NotInitialized;
    }
    if (RunCapturingThread()) {
        NIVRA_LOG_ERROR("MediaCapturer::Start(): Unable to run capturing thread.");
        running = false;
        return MediaSPErr::InternalError;
    }
    NIVRA_LOG_INFO("MediaCapturer::Start(): Media capturing thread started.");
    if (const HRESULT hr = client->Start(); FAILED(hr)) {
        NIVRA_LOG_ERROR("MediaCapturer::Start(): Unable to start media capture device audio client. HRESULT: {}",
                        ErrorMessageOf(hr));
        running = false;
        dataReadyEvent.Notify();
        captureThread.join();
        return MediaSPErr::SystemAudioConnectFailed;
    }
    NIVRA_LOG_INFO("MediaCapturer::Start(): Audio client started.");
    dataReadyEvent.Notify();
    NIVRA_LOG_INFO("MediaCapturer::Start(): Media capturing started.");
    return MediaSPErr::NoError;
}

MediaSPErr MediaCapturer::Stop() {
    NIVRA_LOG_INFO("MediaCapturer::Stop()");
    auto client = std::atomic_load(&audioClient);
    auto capture = std::atomic_load(&captureClient);
    if (!running.exchange(false)) {
        NIVRA_LOG_WARN("MediaCapturer::Stop(): Media capturer not started.");
        return MediaSPErr::NotStarted;
    }
    dataReadyEvent.Notify();
    // From the capture thread itself join throws resource_deadlock_would_occur.
    if (captureThread.joinable()) {
        captureThread.join();
    }
    if (client) {
        if (const HRESULT hr = client->Stop(); FAILED(hr)) {
            NIVRA_LOG_ERROR("MediaCapturer::Stop(): Unable to stop media capture device audio client. HRESULT: {}",
                            ErrorMessageOf(hr));
            return MediaSPErr::InternalError;
        }
    }
    std::ostringstream statistics;
    Print(statistics);
    NIVRA_LOG_INFO("MediaCapturer::Stop(): Statistics: {}", statistics.str());
    NIVRA_LOG_INFO("Media capturing stopped.");
    return MediaSPErr::NoError;
}

void MediaCapturer::Print(std::ostream& os) {
    os << "\nMediaCapturer: " << "\n  GetBufferErrorCount: " << getBufferErrorCount.load();
}

void MediaCapturer::MediaCapturingWorker() {
    const auto [spec, specResult] = GetOutputSampleSpec();
    if (specResult != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("MediaCapturer::MediaCapturingWorker(): Unable to get device SampleSpec.");
        return;
    }
    const std::uint32_t bytesPerFrame = MA::BytesPerFrameOf(spec);
    const auto capture = std::atomic_load(&captureClient);
    if (!capture) {
        return;
    }
    bool lost = false;
    std::chrono::steady_clock::time_point lostAt;
    while (running) {
        dataReadyEvent.Wait(kDataReadyTimeoutMs);
        if (!running) {
            break;
        }
        // Every packet that is ready now is read: the event is auto-reset, so
        // packets that arrived together were signalled once.
        HRESULT hr = ReadPacket(*capture, bytesPerFrame);
        UINT32 nextFrames = 0;
        while (hr == S_OK && running && SUCCEEDED(capture->GetNextPacketSize(&nextFrames)) && nextFrames != 0) {
            hr = ReadPacket(*capture, bytesPerFrame);
        }
        if (hr != AUDCLNT_E_DEVICE_INVALIDATED) {
            lost = false;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!lost) {
            lost = true;
            lostAt = now;
        }
        if (!tracked || now - lostAt >= kSessionReportGrace) {
            if (Invalidate()) {
                errorSignal.Emit(MediaSPErr::GraphInvalidatedReasonDeviceRemoved);
            }
            break;
        }
    }
}

HRESULT MediaCapturer::ReadPacket(IAudioCaptureClient& capture, std::uint32_t bytesPerFrame) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 devicePosition = 0;
    UINT64 qpcPosition = 0;
    const HRESULT hr = capture.GetBuffer(&data, &frames, &flags, &devicePosition, &qpcPosition);
    const std::uint64_t positionStep =
        devicePosition != 0 && lastDevicePosition != 0 ? devicePosition - lastDevicePosition : 0;
    lastDevicePosition = devicePosition;
    if (FAILED(hr)) {
        NIVRA_LOG_TRACE("MediaCapturer::MediaCapturingWorker(): Media device capturer get buffer error. HRESULT: {}",
                        ErrorMessageOf(hr));
        ++getBufferErrorCount;
        capture.ReleaseBuffer(frames);
        return hr;
    }
    // An empty packet (a wake-up before the period's data) is no error.
    if (frames == 0) {
        NIVRA_LOG_TRACE("MediaCapturer::MediaCapturingWorker(): No frames ready.");
        capture.ReleaseBuffer(frames);
        return S_FALSE;
    }
    const std::uint64_t bytes = std::uint64_t{frames} * bytesPerFrame;
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
        frameCallback(MediaFrameBuffer{bytes, SilenceOf(bytes)});
    } else {
        // The step is measured against a position that went backwards too; the
        // unsigned difference is then huge and fills nothing.
        if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0 && positionStep > frames &&
            positionStep - frames <= gapLimit) {
            const std::uint64_t gapBytes = (positionStep - frames) * bytesPerFrame;
            frameCallback(MediaFrameBuffer{gapBytes, SilenceOf(gapBytes)});
        }
        frameCallback(MediaFrameBuffer{bytes, data});
    }
    capture.ReleaseBuffer(frames);
    return S_OK;
}

std::uint8_t* MediaCapturer::SilenceOf(std::uint64_t bytes) {
    if (silenceBuffer.size() < bytes) {
        silenceBuffer.resize(bytes, 0);
    }
    return silenceBuffer.data();
}

bool MediaCapturer::Invalidate() {
    if (!running.exchange(false)) {
        return false;
    }
    if (auto client = std::atomic_load(&audioClient)) {
        client->Stop();
    }
    std::atomic_store(&audioClient, std::shared_ptr<IAudioClient>());
    std::atomic_store(&captureClient, std::shared_ptr<IAudioCaptureClient>());
    return !invalidationReported.exchange(true);
}

}  // namespace Nivra::MediaSP::Win
