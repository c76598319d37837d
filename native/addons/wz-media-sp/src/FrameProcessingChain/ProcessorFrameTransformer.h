#pragma once
// A chain step over an IFrameTransformer, owning the memory of its output.
//
// Threads: one caller at a time; no lock.
#include "FrameProcessingChain/IFrameProcessor.h"
#include "MA/IFrameTransformer.h"
#include "NonCopyable.h"

#include <memory>
#include <vector>

namespace Nivra::MediaSP {

class ProcessorFrameTransformer : public IFrameProcessor, Utils::NonCopyable, Utils::NonMovable {
public:
    ProcessorFrameTransformer(std::unique_ptr<IFrameTransformer> transformer, std::uint32_t bytesPerOutputFrame);

    // The output storage grows to the largest output seen and never shrinks.
    std::pair<MediaFrameBuffer, MediaSPErr> ProcessData(const MediaFrameBuffer& input) override;

    std::size_t Capacity() const { return outputBuffer.size(); }

private:
    std::unique_ptr<IFrameTransformer> transformer;
    std::vector<std::uint8_t> outputBuffer;
    std::uint32_t bytesPerOutputFrame;
};

}  // namespace Nivra::MediaSP
