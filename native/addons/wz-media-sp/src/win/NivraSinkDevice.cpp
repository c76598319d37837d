#include "win/NivraSinkDevice.h"

namespace Nivra::MediaSP::Win {

NivraSinkDevice::NivraSinkDevice(std::unique_ptr<NivraRenderDevice> renderDevice, AudioFrameSpecPtr inFrameSpec)
    : renderDevice(std::move(renderDevice)), inFrameSpec(std::move(inFrameSpec)) {
    NIVRA_LOG_INFO("NivraSinkDevice created.");
}

MediaSPErr NivraSinkDevice::Start(const RequestFrameCallback&) {
    if (!renderDevice) {
        NIVRA_LOG_ERROR("The nivra renderer device is null.");
        return MediaSPErr::InvalidArgument;
    }
    auto created = inFrameSpec ? FrameProcessingChain::Create(inFrameSpec->sampleSpec, renderDevice->AudioSampleSpec())
                               : nullptr;
    if (!created) {
        NIVRA_LOG_ERROR("Unable to create FrameProcessingChain.");
        return MediaSPErr::InternalError;
    }
    if (const MediaSPErr opened = renderDevice->Open(); opened != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Unable to start nivra device rendering.");
        return opened;
    }
    chain = std::move(created);
    return MediaSPErr::NoError;
}

MediaSPErr NivraSinkDevice::ProcessFrame(const MediaFrameBuffer& frame) {
    // The graph never pushes before a successful start; nothing can be converted then.
    if (!chain) {
        return MediaSPErr::NotStarted;
    }
    preProcessingBytes += frame.size;
    const auto [converted, status] = chain->ProcessData(frame);
    if (status != MediaSPErr::NoError) {
        NIVRA_LOG_TRACE("Unable to process buffer. Status: {}", status);
        return MediaSPErr::InternalError;
    }
    postProcessingBytes += converted.size;
    return renderDevice->Write(converted);
}

MediaSPErr NivraSinkDevice::Stop() { return renderDevice ? renderDevice->Close() : MediaSPErr::NotStarted; }

void NivraSinkDevice::Print(std::ostream& os) {
    os << "\nNivraSinkDevice\nPre processing bytes count: " << preProcessingBytes.load()
       << "\nPost processing bytes count: " << postProcessingBytes.load();
}

}  // namespace Nivra::MediaSP::Win
