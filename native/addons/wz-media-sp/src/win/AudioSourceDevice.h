#pragma once
// The graph source of a physical endpoint: a capture endpoint (a microphone) or,
// in loopback, the mix of a render endpoint. A thin face over
// AudioSourceDeviceWASAPIImpl, whose error codes it republishes on its own
// errorSignal.
//
// Threads: as ISourceMedia; errorSignal is raised on the thread on which the
// capturer reports (a session-notification thread).
#include "Definitions/ISourceMedia.h"
#include "NonCopyable.h"
#include "recording/IMediaFileFactory.h"

#include <memory>
#include <string>
#include <utility>

namespace Nivra::MediaSP {

namespace Win {
class AudioSourceDeviceWASAPIImpl;
}

class AudioSourceDevice : public ISourceMedia, Utils::NonCopyable, Utils::NonMovable {
public:
    // The recording paths may be empty; the factory may be null (no recordings).
    static std::pair<MediaSPErr, std::shared_ptr<AudioSourceDevice>> Create(
        const std::string& id, const std::string& name, bool loopback, const AudioFrameSpecPtr& frameSpec,
        const std::wstring& captureRecFilePath, const std::wstring& transformRecFilePath,
        const std::shared_ptr<IMediaFileFactory>& mediaFileFactory);
    ~AudioSourceDevice() override;

    MediaSPErr Start(const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) override;
    void Print(std::ostream& os) override;

private:
    AudioSourceDevice(const std::string& id, const std::string& name, bool loopback,
                      const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
                      const std::wstring& transformRecFilePath,
                      const std::shared_ptr<IMediaFileFactory>& mediaFileFactory);

    std::shared_ptr<Win::AudioSourceDeviceWASAPIImpl> implementation;
    Utils::Connection implementationErrorConnection;
    std::string id;
    std::string name;
    bool loopback;
    AudioFrameSpecPtr frameSpec;
    std::wstring captureRecFilePath;
    std::wstring transformRecFilePath;
    std::shared_ptr<IMediaFileFactory> mediaFileFactory;
};

}  // namespace Nivra::MediaSP
