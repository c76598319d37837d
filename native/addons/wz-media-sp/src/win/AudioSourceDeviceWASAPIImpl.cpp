#include "win/AudioSourceDeviceWASAPIImpl.h"

#include "Asserts/Asserts.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/PeakMeter/DevicePeakMeter.h"

#include <sstream>

namespace Nivra::MediaSP::Win {
namespace {

const DevicePeakMeterConfig kPeakMeterConfig{0.98f, std::chrono::milliseconds(100)};

// Assigning over a connection leaves its handler connected; destroying it does not.
void Disconnect(Utils::Connection& connection) { auto dropped = std::move(connection); }

}  // namespace

std::pair<MediaSPErr, std::shared_ptr<AudioSourceDeviceWASAPIImpl>> AudioSourceDeviceWASAPIImpl::Create(
    const std::string& id, const std::string& name, bool loopback, const AudioFrameSpecPtr& frameSpec,
    const std::wstring& captureRecFilePath, const std::wstring& transformRecFilePath,
    const std::shared_ptr<IMediaFileFactory>& mediaFileFactory) {
    try {
        std::shared_ptr<AudioSourceDeviceWASAPIImpl> implementation(new AudioSourceDeviceWASAPIImpl(
            id, name, loopback, frameSpec, captureRecFilePath, transformRecFilePath, mediaFileFactory));
        if (const MediaSPErr status = implementation->Initialize(); status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR(
                "AudioSourceDeviceWASAPIImpl::Create(): Unable to initialize AudioSourceDeviceWASAPIImpl, Status: {}",
                status);
            return {status, nullptr};
        }
        return {MediaSPErr::NoError, std::move(implementation)};
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::Create(): Unable to create AudioSourceDeviceWASAPIImpl. Error: {}",
                        e.what());
        return {MediaSPErr::InternalError, nullptr};
    }
}

AudioSourceDeviceWASAPIImpl::AudioSourceDeviceWASAPIImpl(const std::string& id, const std::string& name,
                                                         bool loopback, const AudioFrameSpecPtr& frameSpec,
                                                         const std::wstring& captureRecFilePath,
                                                         const std::wstring& transformRecFilePath,
                                                         const std::shared_ptr<IMediaFileFactory>& mediaFileFactory)
    : dispatcher(std::make_shared<Utils::Dispatcher>("capture-events")),
      factory(ComObjectFactory::Create()),
      frameSpec(frameSpec),
      captureRecFilePath(captureRecFilePath),
      transformRecFilePath(transformRecFilePath),
      mediaFileFactory(mediaFileFactory),
      id(id),
      name(name),
      loopback(loopback) {
    if (!factory) {
        throw std::runtime_error("Unable to create ComObjectFactory.");
    }
}

AudioSourceDeviceWASAPIImpl::~AudioSourceDeviceWASAPIImpl() = default;

void AudioSourceDeviceWASAPIImpl::ReleaseCapturer() { capturer.reset(); }

MediaSPErr AudioSourceDeviceWASAPIImpl::Initialize() {
    if (capturer) {
        NIVRA_LOG_WARN("AudioSourceDeviceWASAPIImpl::Initialize(): Media capturing already started.");
        return MediaSPErr::AlreadyStarted;
    }
    device = FindWorkingDevice();
    if (!device) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::Initialize(): Device not found.");
        return MediaSPErr::InvalidArgument;
    }
    return MediaSPErr::NoError;
}

std::shared_ptr<IMMDevice> AudioSourceDeviceWASAPIImpl::FindWorkingDevice() {
    const EDataFlow flow = loopback ? eRender : eCapture;
    const auto enumerator = factory->GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::FindWorkingDevice. Unable to get Device Enumerator.");
        return nullptr;
    }
    if (!id.empty() || !name.empty()) {
        if (auto endpoint = FindListedDevice(factory->CollectDeviceList(enumerator.get(), flow), id, name)) {
            return endpoint;
        }
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::FindWorkingDevice: The capturing device not found, Id: {}, Name: {}",
                        id, name);
        return nullptr;
    }
    auto [defaultId, defaultName, endpoint] = factory->GetDefaultDevice(enumerator.get(), flow);
    if (!endpoint) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::FindWorkingDevice. Unable to get default device.");
        return nullptr;
    }
    NIVRA_LOG_INFO(
        "AudioSourceDeviceWASAPIImpl::FindWorkingDevice. Default device selected as working. Id: {}, Name: {}",
        defaultId, defaultName);
    return endpoint;
}

MediaSPErr AudioSourceDeviceWASAPIImpl::Start(const FrameCallback& callback) {
    if (const MediaSPErr status = InitMediaCapturer(); status != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::Start(): Unable to init media capturer. status: {}", status);
        return status;
    }
    NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Start(): Media capturing initialized.");
    frameCallback = callback;
    if (const MediaSPErr status = capturer->Start(); status != MediaSPErr::NoError) {
        frameCallback = nullptr;
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::Start(): Unable to start media capturing. Error: {}", status);
        return status;
    }
    if (clippingCallback && peakMeter) {
        NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Start(): Starting peak meter.");
        ConnectClippingHandler();
        const bool peakMeterStatus = peakMeter->StartMonitoring();
        NIVRA_ASSERT(peakMeterStatus, "AudioSourceDeviceWASAPIImpl::Start(): Unable to start peak meter.");
    }
    return MediaSPErr::NoError;
}

MediaSPErr AudioSourceDeviceWASAPIImpl::InitMediaCapturer() {
    NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::InitMediaCapturer()");
    auto newCapturer = MakeMediaCapturer(device);
    if (!newCapturer) {
        return MediaSPErr::InternalError;
    }
    if (const MediaSPErr status = newCapturer->Initialize(); status != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Unable to initialize media capturing. Error: {}",
                        status);
        return status;
    }
    NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Media capturer initialized.");
    const auto [deviceSpec, specStatus] = newCapturer->GetOutputSampleSpec();
    if (specStatus != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Unable to Get Output Sample Spec. Error: {}",
                        specStatus);
        return specStatus;
    }
    NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Device Sample Spec: Format: {}, Rate: {}, Channels: {}",
                   static_cast<int>(deviceSpec.format), deviceSpec.sampleRate, static_cast<int>(deviceSpec.channels));
    std::unique_ptr<FrameProcessingChain> newChain;
    if (!(deviceSpec == frameSpec->sampleSpec)) {
        newChain = FrameProcessingChain::Create(deviceSpec, frameSpec->sampleSpec);
        if (!newChain) {
            NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Unable to create FrameProcessingChain.");
            return MediaSPErr::InternalError;
        }
        NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): FrameProcessingChain initialized.");
    }
    auto newPeakMeter = MakeDevicePeakMeter(device);
    NIVRA_ASSERT(nullptr != newPeakMeter, "AudioSourceDeviceWASAPIImpl::InitMediaCapturer(): Unable to create DevicePeakMeter.");
    // The capturer that is replaced may still run: its own destructor stops it
    // before the chain and the recordings it feeds are replaced.
    capturer = std::move(newCapturer);
    chain = std::move(newChain);
    Disconnect(clippingConnection);
    peakMeter = std::move(newPeakMeter);
    capturedBytes = 0;
    unableToChangeFormatBytes = 0;
    // Files of an earlier start are closed by their destructors; one that cannot be
    // opened again is absent rather than left over.
    captureRecording.reset();
    transformRecording.reset();
    OpenRecordingFiles(deviceSpec);
    return MediaSPErr::NoError;
}

std::shared_ptr<MediaCapturer> AudioSourceDeviceWASAPIImpl::MakeMediaCapturer(const std::shared_ptr<IMMDevice>& endpoint) {
    try {
        std::weak_ptr<AudioSourceDeviceWASAPIImpl> weak = shared_from_this();
        auto newCapturer = std::make_shared<MediaCapturer>(
            endpoint, loopback,
            [weak](const MediaFrameBuffer& buffer) {
                auto self = weak.lock();
                if (!self) {
                    NIVRA_LOG_WARN("The AudioSourceDeviceWASAPIImpl deleted.");
                    return;
                }
                self->ProcessBuffer(buffer);
            },
            dispatcher, factory);
        capturerErrorConnection = newCapturer->errorSignal.Connect([weak](MediaSPErr code) {
            if (auto self = weak.lock()) {
                self->errorSignal.Emit(code);
            }
        });
        return newCapturer;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Unable to create MediaCapturer. Error: {}", e.what());
        return nullptr;
    }
}

std::shared_ptr<IDevicePeakMeter> AudioSourceDeviceWASAPIImpl::MakeDevicePeakMeter(const std::shared_ptr<IMMDevice>& endpoint) {
    auto meter = DevicePeakMeter::Create(kPeakMeterConfig, endpoint);
    if (!meter) {
        NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::MakeDevicePeakMeter(): Unable to create DevicePeakMeter.");
    }
    return meter;
}

void AudioSourceDeviceWASAPIImpl::ConnectClippingHandler() {
    clippingConnection = peakMeter->clippingSignal.Connect([callback = clippingCallback](float peak) { callback(peak); });
}

void AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(const AudioSampleSpec& deviceSpec) {
    if (!mediaFileFactory) {
        return;
    }
    if (!captureRecFilePath.empty()) {
        auto fileSpec = std::make_shared<AudioFrameSpec>(AudioFrameSpec{deviceSpec, frameSpec->durationMs});
        auto [status, file] = mediaFileFactory->Create(MediaFileFormat::WAV, RecordingMode::Mono, 0, fileSpec);
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR(
                "AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(): Capture rec create failed. Error: {}, FrameSpec: {}",
                status, *fileSpec);
        } else if (const MediaSPErr openStatus = file->Open(captureRecFilePath, OpenMode::Write);
                   openStatus != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(): Capture rec open failed. Error: {}",
                            openStatus);
        } else {
            NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(): Capture rec opened. Path: {}",
                           Utils::WideToUtf8(captureRecFilePath));
            captureRecording = std::move(file);
        }
    }
    if (chain && !transformRecFilePath.empty()) {
        auto [status, file] = mediaFileFactory->Create(MediaFileFormat::WAV, RecordingMode::Mono, 0, frameSpec);
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR(
                "AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(): Transform rec create failed. Error: {}, FrameSpec: "
                "{}",
                status, *frameSpec);
        } else if (const MediaSPErr openStatus = file->Open(transformRecFilePath, OpenMode::Write);
                   openStatus != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("AudioSourceDeviceWASAPIImpl::OpenRecordingFiles(): Transform rec open failed. Error: {}",
                            openStatus);
        } else {
            transformRecording = std::move(file);
        }
    }
}

void AudioSourceDeviceWASAPIImpl::ProcessBuffer(const MediaFrameBuffer& buffer) {
    if (captureRecording && captureRecording->IsOpened()) {
        captureRecording->Write(buffer);
    }
    if (!chain) {
        if (frameCallback) {
            frameCallback(buffer);
        }
        capturedBytes += buffer.size;
        return;
    }
    const auto [converted, status] = chain->ProcessData(buffer);
    if (status != MediaSPErr::NoError) {
        NIVRA_LOG_TRACE("AudioSourceDeviceWASAPIImpl::ProcessBuffer(): Unable to process captured data. MediaSPErr: {}",
                        status);
        unableToChangeFormatBytes += buffer.size;
        return;
    }
    if (transformRecording && transformRecording->IsOpened()) {
        transformRecording->Write(converted);
    }
    if (frameCallback) {
        frameCallback(converted);
    }
    capturedBytes += converted.size;
}

MediaSPErr AudioSourceDeviceWASAPIImpl::Stop() {
    if (!capturer) {
        NIVRA_LOG_WARN("AudioSourceDeviceWASAPIImpl already stopped.");
        return MediaSPErr::InternalError;
    }
    std::ostringstream statistics;
    Print(statistics);
    NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Stop(): Statistics: {}", statistics.str());
    if (const MediaSPErr status = capturer->Stop(); status != MediaSPErr::NoError) {
        return status;
    }
    frameCallback = nullptr;
    capturer.reset();
    chain.reset();
    if (peakMeter) {
        NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Stop(): Stopping peak meter.");
        peakMeter->StopMonitoring();
    }
    if (captureRecording) {
        if (captureRecording->IsOpened()) {
            NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Stop(): Closing capture rec file.");
            captureRecording->Close();
        }
        captureRecording.reset();
    }
    if (transformRecording) {
        if (transformRecording->IsOpened()) {
            NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::Stop(): Closing transform rec file.");
            transformRecording->Close();
        }
        transformRecording.reset();
    }
    return MediaSPErr::NoError;
}

std::uint8_t AudioSourceDeviceWASAPIImpl::EnableClippingDetection(ClippingCallback callback) {
    clippingCallback = std::move(callback);
    if (!peakMeter) {
        NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::EnableClippingDetection(): Clipping detection is already disabled.");
        return 0;
    }
    Disconnect(clippingConnection);
    if (clippingCallback) {
        ConnectClippingHandler();
        const bool peakMeterStatus = peakMeter->StartMonitoring();
        NIVRA_ASSERT(peakMeterStatus, "AudioSourceDeviceWASAPIImpl::EnableClippingDetection(): Unable to start peak meter.");
    } else {
        NIVRA_LOG_INFO("AudioSourceDeviceWASAPIImpl::EnableClippingDetection(): Disabling clipping detection.");
        peakMeter->StopMonitoring();
    }
    return 0;
}

void AudioSourceDeviceWASAPIImpl::Print(std::ostream& os) {
    os << "\nAudio Source Device" << "\nDevice Id: " << id << "\nDevice name: " << name
       << "\nCaptured bytes: " << capturedBytes.load()
       << "\nUnable to change format bytes: " << unableToChangeFormatBytes.load();
    if (capturer) {
        capturer->Print(os);
    }
}

}  // namespace Nivra::MediaSP::Win
