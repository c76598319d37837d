#include "win/AudioSourceDevice.h"

#include "Logging/Logging.h"
#include "win/AudioSourceDeviceWASAPIImpl.h"

namespace Nivra::MediaSP {

std::pair<MediaSPErr, std::shared_ptr<AudioSourceDevice>> AudioSourceDevice::Create(
    const std::string& id, const std::string& name, bool loopback, const AudioFrameSpecPtr& frameSpec,
    const std::wstring& captureRecFilePath, const std::wstring& transformRecFilePath,
    const std::shared_ptr<IMediaFileFactory>& mediaFileFactory) {
    try {
        std::shared_ptr<AudioSourceDevice> source(new AudioSourceDevice(
            id, name, loopback, frameSpec, captureRecFilePath, transformRecFilePath, mediaFileFactory));
        auto [status, implementation] = Win::AudioSourceDeviceWASAPIImpl::Create(
            source->id, source->name, source->loopback, source->frameSpec, source->captureRecFilePath,
            source->transformRecFilePath, source->mediaFileFactory);
        if (status != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("AudioSourceDevice::Create(): Unable to initialize AudioSourceDevice, Status: {}", status);
            return {status, nullptr};
        }
        source->implementation = std::move(implementation);
        // Weak: a code raised on another thread while the face goes is dropped.
        source->implementationErrorConnection = source->implementation->errorSignal.Connect(
            [weak = std::weak_ptr<AudioSourceDevice>(source)](MediaSPErr code) {
                if (auto face = weak.lock()) {
                    face->errorSignal.Emit(code);
                }
            });
        return {MediaSPErr::NoError, std::move(source)};
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AudioSourceDevice::Create(): Unable to create AudioSourceDevice. Error: {}", e.what());
        return {MediaSPErr::InternalError, nullptr};
    }
}

AudioSourceDevice::AudioSourceDevice(const std::string& id, const std::string& name, bool loopback,
                                     const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
                                     const std::wstring& transformRecFilePath,
                                     const std::shared_ptr<IMediaFileFactory>& mediaFileFactory)
    : id(id),
      name(name),
      loopback(loopback),
      frameSpec(frameSpec),
      captureRecFilePath(captureRecFilePath),
      transformRecFilePath(transformRecFilePath),
      mediaFileFactory(mediaFileFactory) {}

AudioSourceDevice::~AudioSourceDevice() {
    if (implementation) {
        implementation->ReleaseCapturer();
    }
}

MediaSPErr AudioSourceDevice::Start(const FrameCallback& frameCallback) { return implementation->Start(frameCallback); }

MediaSPErr AudioSourceDevice::Stop() { return implementation->Stop(); }

std::uint8_t AudioSourceDevice::EnableClippingDetection(ClippingCallback clippingCallback) {
    return implementation->EnableClippingDetection(std::move(clippingCallback));
}

void AudioSourceDevice::Print(std::ostream& os) { implementation->Print(os); }

}  // namespace Nivra::MediaSP
