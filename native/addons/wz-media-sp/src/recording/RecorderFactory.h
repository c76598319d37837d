#pragma once
// Makes asynchronous recorders; never refuses.
#include "NonCopyable.h"
#include "recording/IRecorderFactory.h"

namespace Nivra::MediaSP {

class RecorderFactory : public IRecorderFactory, Utils::NonCopyable, Utils::NonMovable {
public:
    std::pair<MediaSPErr, std::shared_ptr<IMediaRecorder>> Create(
        std::uint8_t channels, std::uint64_t frameSize, const std::shared_ptr<IMediaFile>& mediaFile) override;
};

}  // namespace Nivra::MediaSP
