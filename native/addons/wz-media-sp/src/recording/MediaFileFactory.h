#pragma once
// WAV and MP3 files by format code; every other code is refused without a message.
#include "NonCopyable.h"
#include "recording/IMediaFileFactory.h"

namespace Nivra::MediaSP {

class MediaFileFactory : public IMediaFileFactory, Utils::NonCopyable, Utils::NonMovable {
public:
    std::pair<MediaSPErr, std::shared_ptr<IMediaFile>> Create(MediaFileFormat format, RecordingMode mode,
                                                              std::uint32_t bitRate,
                                                              const AudioFrameSpecPtr& frameSpec) override;
};

}  // namespace Nivra::MediaSP
