#include "FrameProcessingChain/ProcessorFrameTransformer.h"

namespace Nivra::MediaSP {
namespace {

// Room for 10 ms of 48 kHz stereo float and more, so that usual frames never
// grow the storage.
constexpr std::size_t kInitialBytes = 16384;

}  // namespace

ProcessorFrameTransformer::ProcessorFrameTransformer(std::unique_ptr<IFrameTransformer> transformer,
                                                     std::uint32_t bytesPerOutputFrame)
    : transformer(std::move(transformer)), outputBuffer(kInitialBytes, 0), bytesPerOutputFrame(bytesPerOutputFrame) {}

std::pair<MediaFrameBuffer, MediaSPErr> ProcessorFrameTransformer::ProcessData(const MediaFrameBuffer& input) {
    const auto [frames, status] = transformer->GetExpectedOutputFrameCount(input);
    if (status != MediaSPErr::NoError) {
        return {MediaFrameBuffer{}, MediaSPErr::InternalError};
    }
    // 64 bits: a frame count from a device format times its frame size.
    const std::uint64_t bytes = frames * bytesPerOutputFrame;
    if (outputBuffer.size() < bytes) {
        outputBuffer.resize(bytes, 0);
    }
    MediaFrameBuffer output{bytes, outputBuffer.data()};
    if (transformer->TransformData(input, output) != MediaSPErr::NoError) {
        return {output, MediaSPErr::InternalError};
    }
    return {output, MediaSPErr::NoError};
}

}  // namespace Nivra::MediaSP
