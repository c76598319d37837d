#pragma once
// The work behind a system capture source: chooses the endpoint once, and at every
// start builds a new capturer for it, a conversion chain from the endpoint's mix
// format to the graph's frame format when the two differ, a peak meter for
// clipping detection and the optional raw and converted recordings.
//
// Threads: Create, Start, Stop, EnableClippingDetection and Print run on the
// graph owner's thread. The capture callback runs on the capturer's thread; Start
// sets the callback, chain and recordings before the capturer starts and Stop
// clears them only after its thread has been joined, so they need no lock. Error
// codes of the capturer are passed on, synchronously, on the thread that raises
// them. Two dispatcher threads of its own: session tracking and COM calls.
#include "Definitions/Definitions.h"
#include "Definitions/ISourceMedia.h"
#include "FrameProcessingChain/FrameProcessingChain.h"
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "recording/IMediaFileFactory.h"
#include "win/ComObjectFactory.h"
#include "win/MediaCapturer.h"
#include "win/PeakMeter/IDevicePeakMeter.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace Nivra::MediaSP::Win {

class AudioSourceDeviceWASAPIImpl : public ISourceMedia,
                                    public std::enable_shared_from_this<AudioSourceDeviceWASAPIImpl>,
                                    Utils::NonCopyable,
                                    Utils::NonMovable {
public:
    // Loopback captures the mix of a render endpoint. Empty id and name choose the
    // default endpoint of the flow.
    static std::pair<MediaSPErr, std::shared_ptr<AudioSourceDeviceWASAPIImpl>> Create(
        const std::string& id, const std::string& name, bool loopback, const AudioFrameSpecPtr& frameSpec,
        const std::wstring& captureRecFilePath, const std::wstring& transformRecFilePath,
        const std::shared_ptr<IMediaFileFactory>& mediaFileFactory);
    ~AudioSourceDeviceWASAPIImpl() override;

    MediaSPErr Start(const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) override;
    void Print(std::ostream& os) override;

    // Stops and drops the capturer, joining its thread. The owner calls it before
    // letting go, so that the capture callback, which holds the implementation
    // while it handles a packet, is never the one that destroys it.
    void ReleaseCapturer();

private:
    AudioSourceDeviceWASAPIImpl(const std::string& id, const std::string& name, bool loopback,
                                const AudioFrameSpecPtr& frameSpec, const std::wstring& captureRecFilePath,
                                const std::wstring& transformRecFilePath,
                                const std::shared_ptr<IMediaFileFactory>& mediaFileFactory);

    MediaSPErr Initialize();
    std::shared_ptr<IMMDevice> FindWorkingDevice();
    MediaSPErr InitMediaCapturer();
    std::shared_ptr<MediaCapturer> MakeMediaCapturer(const std::shared_ptr<IMMDevice>& device);
    std::shared_ptr<IDevicePeakMeter> MakeDevicePeakMeter(const std::shared_ptr<IMMDevice>& device);
    void ConnectClippingHandler();
    void OpenRecordingFiles(const AudioSampleSpec& deviceSpec);
    void ProcessBuffer(const MediaFrameBuffer& buffer);

    // Released in reverse: recordings, meter, callbacks, chain, capturer, endpoint,
    // factory, dispatcher.
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    std::shared_ptr<ComObjectFactory> factory;
    AudioFrameSpecPtr frameSpec;
    std::wstring captureRecFilePath;
    std::wstring transformRecFilePath;
    std::shared_ptr<IMediaFileFactory> mediaFileFactory;
    std::string id;
    std::string name;
    bool loopback;
    std::shared_ptr<IMMDevice> device;
    std::shared_ptr<MediaCapturer> capturer;
    Utils::Connection capturerErrorConnection;
    std::unique_ptr<FrameProcessingChain> chain;
    FrameCallback frameCallback;
    ClippingCallback clippingCallback;
    std::shared_ptr<IDevicePeakMeter> peakMeter;
    // The one handler on the meter's signal; replacing or destroying it disconnects.
    Utils::Connection clippingConnection;
    std::shared_ptr<IMediaFile> captureRecording;
    std::shared_ptr<IMediaFile> transformRecording;
    std::atomic<std::uint64_t> capturedBytes{0};
    std::atomic<std::uint64_t> unableToChangeFormatBytes{0};
};

}  // namespace Nivra::MediaSP::Win
