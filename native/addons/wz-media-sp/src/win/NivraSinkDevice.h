#pragma once
// The graph sink of the virtual microphone: converts every processed frame from
// the graph's format to the virtual microphone's mix format and writes it to the
// virtual device, on the calling thread.
//
// Threads: the sink has no thread. ProcessFrame runs on the graph's processing
// thread; Start, Stop, Print and the destructor on the graph's owner, never at the
// same time as ProcessFrame (the graph stops its processing thread before the sink).
#include "Definitions/ISinkMedia.h"
#include "FrameProcessingChain/FrameProcessingChain.h"
#include "NonCopyable.h"
#include "win/NivraRenderDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Nivra::MediaSP::Win {

class NivraSinkDevice : public ISinkMedia, Utils::NonCopyable, Utils::NonMovable {
public:
    NivraSinkDevice(std::unique_ptr<NivraRenderDevice> renderDevice, AudioFrameSpecPtr inFrameSpec);

    bool IsPushMode() override { return true; }
    // The request callback is not used: frames are pushed.
    MediaSPErr Start(const RequestFrameCallback& requestFrame) override;
    MediaSPErr ProcessFrame(const MediaFrameBuffer& frame) override;
    // Closes the device; the conversion chain stays until the next Start.
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

private:
    std::unique_ptr<NivraRenderDevice> renderDevice;
    AudioFrameSpecPtr inFrameSpec;
    std::unique_ptr<FrameProcessingChain> chain;
    std::atomic<std::uint64_t> preProcessingBytes{0};
    std::atomic<std::uint64_t> postProcessingBytes{0};
};

}  // namespace Nivra::MediaSP::Win
