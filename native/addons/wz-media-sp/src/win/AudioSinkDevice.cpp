#include "win/AudioSinkDevice.h"

#include <sstream>

namespace Nivra::MediaSP::Win {

std::pair<MediaSPErr, std::shared_ptr<AudioSinkDevice>> AudioSinkDevice::Create(std::string id, std::string name,
                                                                                 AudioFrameSpecPtr frameSpec) {
    try {
        std::shared_ptr<AudioSinkDevice> sink(new AudioSinkDevice(std::move(id), std::move(name), std::move(frameSpec)));
        const MediaSPErr status = sink->Initialize();
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("Unable to initialize AudioSinkDevice, Status: {}", status);
            return {status, nullptr};
        }
        return {MediaSPErr::NoError, std::move(sink)};
    } catch (const std::exception& error) {
        NIVRA_LOG_ERROR("Unable to create AudioSinkDevice. Error: {}", error.what());
        return {MediaSPErr::InternalError, nullptr};
    }
}

AudioSinkDevice::AudioSinkDevice(std::string id, std::string name, AudioFrameSpecPtr frameSpec)
    : dispatcher(std::make_shared<Utils::Dispatcher>("render-events")),
      comObjectFactory(ComObjectFactory::Create(dispatcher)),
      id(std::move(id)),
      name(std::move(name)),
      frameSpec(std::move(frameSpec)) {
    dispatcher->AddTaskWithResult([this] { mmcssTask.Initialize(); }).get();
}

AudioSinkDevice::~AudioSinkDevice() {
    dispatcher->AddTaskWithResult([this] { mmcssTask.Release(); }).get();
    rendererErrorConnection = Utils::Connection();
    m_mediaRenderer.reset();
    m_frameProcessingChain.reset();
}

MediaSPErr AudioSinkDevice::Initialize() {
    if (m_mediaRenderer) {
        NIVRA_LOG_WARN("AudioSinkDevice::Initialize(): Media renderer already started.");
        return MediaSPErr::AlreadyStarted;
    }
    if (!frameSpec) {
        NIVRA_LOG_ERROR("AudioSinkDevice::Initialize(): AudioFrameSpecPtr is null.");
        return MediaSPErr::InvalidArgument;
    }
    // Without its factory the sink could make no COM object at all.
    if (!comObjectFactory) {
        NIVRA_LOG_ERROR("AudioSinkDevice::Initialize(): Unable to create the Com object factory.");
        return MediaSPErr::InternalError;
    }
    device = FindWorkingDevice();
    if (!device) {
        NIVRA_LOG_ERROR("AudioSinkDevice::Initialize(): Device not found.");
        return MediaSPErr::InvalidArgument;
    }
    return MediaSPErr::NoError;
}

std::shared_ptr<IMMDevice> AudioSinkDevice::FindWorkingDevice() {
    auto enumerator = comObjectFactory->GetDeviceEnumerator();
    if (!enumerator) {
        NIVRA_LOG_ERROR("AudioSinkDevice::FindWorkingDevice(): Unable to get Device Enumerator.");
        return nullptr;
    }
    if (!id.empty() || !name.empty()) {
        if (auto endpoint = FindListedDevice(comObjectFactory->CollectDeviceList(enumerator.get(), eRender), id, name)) {
            return endpoint;
        }
        NIVRA_LOG_ERROR("AudioSinkDevice::FindWorkingDevice(): The rendering device not found, Id: {}, Name: {}", id,
                        name);
        return nullptr;
    }
    auto [defaultId, defaultName, endpoint] = comObjectFactory->GetDefaultDevice(enumerator.get(), eRender);
    if (!endpoint) {
        NIVRA_LOG_ERROR("AudioSinkDevice::FindWorkingDevice(): Unable to get default device.");
        return nullptr;
    }
    NIVRA_LOG_INFO("AudioSinkDevice::FindWorkingDevice(): Default device selected as working. Id: {}, Name: {}",
                   defaultId, defaultName);
    return endpoint;
}

MediaSPErr AudioSinkDevice::Start(const RequestFrameCallback&) {
    if (const MediaSPErr status = InitMediaRenderer(); status != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSinkDevice::Start(): Unable to init meda renderer. Status: {}", status);
        return status;
    }
    if (const MediaSPErr error = m_mediaRenderer->Start(); error != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSinkDevice::Start(): Unable to start media rendering. Error: {}", error);
        return error;
    }
    // UnableToWriteBytes counts over the sink's whole life.
    NumberOfReadAttempts = 0;
    PreProcessingBytesCount = 0;
    PostProcessingBytesCount = 0;
    UnableToChangeFormatBytes = 0;
    return MediaSPErr::NoError;
}

MediaSPErr AudioSinkDevice::InitMediaRenderer() {
    NIVRA_LOG_INFO("AudioSinkDevice::InitMediaRenderer(): Initializing...");
    auto renderer = MakeMediaRenderer();
    if (!renderer) {
        return MediaSPErr::InternalError;
    }
    if (const MediaSPErr error = renderer->Initialize(); error != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSinkDevice::InitMediaRenderer(): Unable to initialize media renderer. Error: {}", error);
        return error;
    }
    const auto [endpointSpec, specError] = renderer->GetInputSampleSpec();
    if (specError != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSinkDevice::InitMediaRenderer(): Unable to Get input sample spec. Error: {}", specError);
        return specError;
    }
    auto chain = FrameProcessingChain::Create(frameSpec->sampleSpec, endpointSpec);
    if (!chain) {
        NIVRA_LOG_ERROR("AudioSinkDevice::InitMediaRenderer(): Unable to create FrameProcessingChain.");
        return MediaSPErr::InvalidArgument;
    }
    m_mediaRenderer = std::move(renderer);
    m_frameProcessingChain = std::move(chain);
    NIVRA_LOG_INFO("AudioSinkDevice::InitMediaRenderer(): Initialized.");
    return MediaSPErr::NoError;
}

std::unique_ptr<MediaRenderer> AudioSinkDevice::MakeMediaRenderer() {
    try {
        auto renderer = std::make_unique<MediaRenderer>(device, dispatcher, comObjectFactory);
        rendererErrorConnection = renderer->errorSignal.Connect([this](MediaSPErr error) { errorSignal.Emit(error); });
        return renderer;
    } catch (const std::exception& error) {
        NIVRA_LOG_ERROR("AudioSinkDevice::MakeMediaRenderer(): Unable to create MediaRenderer. Error: {}", error.what());
        return nullptr;
    }
}

MediaSPErr AudioSinkDevice::ProcessFrame(const MediaFrameBuffer& frame) {
    return dispatcher->AddTaskWithResult([this, &frame] { return ProcessFrameTask(frame); }).get();
}

MediaSPErr AudioSinkDevice::ProcessFrameTask(const MediaFrameBuffer& frame) {
    if (!m_frameProcessingChain || !m_mediaRenderer) {
        NIVRA_LOG_WARN("AudioSinkDevice::ProcessFrame(): m_frameProcessingChain or m_mediaRenderer is nullptr.");
        return MediaSPErr::NotStarted;
    }
    const auto [converted, status] = m_frameProcessingChain->ProcessData(frame);
    ++NumberOfReadAttempts;
    PreProcessingBytesCount += frame.size;
    if (status != MediaSPErr::NoError) {
        UnableToChangeFormatBytes += frame.size;
        NIVRA_LOG_TRACE("AudioSinkDevice::ProcessFrame(): Unable to transform buffer. MediaSPErr: {}", status);
        return status;
    }
    PostProcessingBytesCount += converted.size;
    if (const MediaSPErr error = m_mediaRenderer->Write(converted); error != MediaSPErr::NoError) {
        UnableToWriteBytes += converted.size;
        NIVRA_LOG_TRACE("AudioSinkDevice::ProcessFrame(): Unable to render buffer. MediaSPErr: {}", error);
        return error;
    }
    return MediaSPErr::NoError;
}

MediaSPErr AudioSinkDevice::Stop() {
    if (!m_mediaRenderer) {
        NIVRA_LOG_WARN("AudioSinkDevice::Stop(): AudioSinkDevice is not stopped.");
        return MediaSPErr::NotStarted;
    }
    std::ostringstream statistics;
    Print(statistics);
    NIVRA_LOG_INFO("AudioSinkDevice::Stop(): Statistics: {}", statistics.str());
    if (const MediaSPErr error = m_mediaRenderer->Stop(); error != MediaSPErr::NoError) {
        return error;
    }
    m_mediaRenderer.reset();
    m_frameProcessingChain.reset();
    return MediaSPErr::NoError;
}

void AudioSinkDevice::Print(std::ostream& os) {
    os << "\nAudioSinkDevice: " << "\n  NumberOfReadAttempts: " << NumberOfReadAttempts.load()
       << "\n  PreProcessingBytesCount: " << PreProcessingBytesCount.load()
       << "\n  PostProcessingBytesCount: " << PostProcessingBytesCount.load()
       << "\n  UnableToChangeFormatBytes: " << UnableToChangeFormatBytes.load()
       << "\n  UnableToWriteBytes: " << UnableToWriteBytes.load();
}

}  // namespace Nivra::MediaSP::Win
