#include "win/NivraSourceDevice.h"

#include "ThreadUtils/ThreadName.h"
#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"

#include <algorithm>

namespace Nivra::MediaSP::Win {

NivraSourceDevice::NivraSourceDevice(std::unique_ptr<NivraCaptureDevice> captureDevice,
                                     AudioFrameSpecPtr outFrameSpec)
    : captureDevice(std::move(captureDevice)), outFrameSpec(std::move(outFrameSpec)) {
    NIVRA_LOG_INFO("NivraSourceDevice::NivraSourceDevice(): Created. Out format space: {}",
                   this->outFrameSpec ? *this->outFrameSpec : AudioFrameSpec{});
}

NivraSourceDevice::~NivraSourceDevice() {
    if (running) {
        NIVRA_LOG_ERROR("~NivraSourceDevice(): Destructor called without stop.");
        Stop();
    }
    // A Stop whose close failed leaves the reader running: it is ended here.
    EndCapturingThread();
    chain.reset();
}

MediaSPErr NivraSourceDevice::Start(const FrameCallback& callback) {
    if (!captureDevice) {
        NIVRA_LOG_ERROR("NivraSourceDevice::Start(): NivraCaptureDevice in null.");
        return MediaSPErr::InvalidArgument;
    }
    if (running) {
        // The running reader uses the callback: it is not replaced under it.
        NIVRA_LOG_WARN("NivraSourceDevice::Initialize(): NivraSourceDevice is already initialized.");
        NIVRA_LOG_ERROR("NivraSourceDevice::Start(): Unable to initialize NivraSourceDevice. Status: {}",
                        MediaSPErr::AlreadyInitialized);
        return MediaSPErr::AlreadyInitialized;
    }
    frameCallback = callback;
    if (const MediaSPErr status = Initialize(); status != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("NivraSourceDevice::Start(): Unable to initialize NivraSourceDevice. Status: {}", status);
        frameCallback = nullptr;
        return status;
    }
    NIVRA_LOG_INFO("NivraSourceDevice::Start(): NivraSourceDevice started successfully.");
    return MediaSPErr::NoError;
}

MediaSPErr NivraSourceDevice::Initialize() {
    if (const MediaSPErr opened = captureDevice->Open(); opened != MediaSPErr::NoError) {
        return opened;
    }
    auto created = FrameProcessingChain::Create(captureDevice->AudioSampleSpec(), outFrameSpec->sampleSpec);
    if (!created) {
        // Closed again, so that a later Start can open it.
        captureDevice->Close();
        return MediaSPErr::InternalError;
    }
    chain = std::move(created);
    return RunCapturingThread();
}

MediaSPErr NivraSourceDevice::RunCapturingThread() {
    running = true;
    try {
        captureThread = std::thread([this] {
            Utils::SetCurrentThreadName("virtual-capture");
            Utils::MultimediaClassSchedulerServiceTask task;
            task.Initialize();
            MediaCapturingWorker();
            task.Release();
        });
    } catch (const std::exception& error) {
        NIVRA_LOG_ERROR("NivraSourceDevice::RunCapturingThread(): Unable to run capturing thread. Error: {}",
                        error.what());
        return MediaSPErr::InternalError;
    }
    return MediaSPErr::NoError;
}

void NivraSourceDevice::MediaCapturingWorker() {
    std::chrono::milliseconds retryDelay{0};
    bool lossReported = false;
    while (running) {
        const auto [buffer, status] = captureDevice->Read();
        if (status != MediaSPErr::NoError) {
            // Only the first failure of a run is logged; the reader then waits
            // longer and longer between attempts instead of spinning.
            if (retryDelay.count() == 0) {
                NIVRA_LOG_TRACE("NivraSourceDevice::MediaCapturingWorker(): Unable to read buffer. Status: {}",
                                status);
            }
            if (status == MediaSPErr::NivraAudioConnectFailed && !lossReported) {
                lossReported = true;
                errorSignal.Emit(status);
            }
            retryDelay = std::clamp(retryDelay * 2, std::chrono::milliseconds(1), kMaxReadRetryDelay);
            WaitBeforeRetry(retryDelay);
            continue;
        }
        retryDelay = std::chrono::milliseconds(0);
        lossReported = false;
        ++readAttempts;
        preProcessingBytes += buffer.size;
        const auto [converted, converting] = chain->ProcessData(buffer);
        if (converting != MediaSPErr::NoError) {
            NIVRA_LOG_TRACE("NivraSourceDevice::MediaCapturingWorker(): Unable to transform buffer. Status: {}",
                            converting);
            continue;
        }
        frameCallback(converted);
        postProcessingBytes += converted.size;
    }
}

void NivraSourceDevice::WaitBeforeRetry(std::chrono::milliseconds delay) {
    std::unique_lock lock(retryMutex);
    retryWake.wait_for(lock, delay, [this] { return !running; });
}

void NivraSourceDevice::EndCapturingThread() {
    {
        std::lock_guard lock(retryMutex);
        running = false;
    }
    retryWake.notify_all();
    if (captureThread.joinable()) {
        captureThread.join();
    }
}

MediaSPErr NivraSourceDevice::Stop() {
    if (!running) {
        NIVRA_LOG_WARN("NivraSourceDevice::Stop(): NivraSourceDevice is not started.");
        return MediaSPErr::NotStarted;
    }
    if (const MediaSPErr closed = captureDevice->Close(); closed != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("NivraSourceDevice::Stop(): Unable to close Nivra capture device.");
        return closed;
    }
    EndCapturingThread();
    NIVRA_LOG_INFO(
        "NivraSourceDevice::Stop(): NivraSourceDevice stopped. Number of read attempts: {}, Pre processing bytes "
        "count: {}, Post processing bytes count: {}",
        readAttempts.load(), preProcessingBytes.load(), postProcessingBytes.load());
    return MediaSPErr::NoError;
}

std::uint8_t NivraSourceDevice::EnableClippingDetection(ClippingCallback) { return 0; }

void NivraSourceDevice::Print(std::ostream& os) {
    os << "NivraSourceDevice: Number of read attempts: " << readAttempts.load()
       << ", Pre processing bytes count: " << preProcessingBytes.load()
       << ", Post processing bytes count: " << postProcessingBytes.load();
}

}  // namespace Nivra::MediaSP::Win
