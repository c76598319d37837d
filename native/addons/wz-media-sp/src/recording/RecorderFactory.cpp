#include "recording/RecorderFactory.h"

#include "recording/AsyncMediaRecorder.h"

namespace Nivra::MediaSP {

std::pair<MediaSPErr, std::shared_ptr<IMediaRecorder>> RecorderFactory::Create(
    std::uint8_t channels, std::uint64_t frameSize, const std::shared_ptr<IMediaFile>& mediaFile) {
    return {MediaSPErr::NoError, std::make_shared<AsyncMediaRecorder>(channels, frameSize, mediaFile)};
}

}  // namespace Nivra::MediaSP
