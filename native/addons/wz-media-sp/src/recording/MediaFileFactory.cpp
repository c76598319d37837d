#include "recording/MediaFileFactory.h"

#include "recording/MP3AudioFile.h"
#include "recording/WAVAudioFile.h"

namespace Nivra::MediaSP {

std::pair<MediaSPErr, std::shared_ptr<IMediaFile>> MediaFileFactory::Create(MediaFileFormat format,
                                                                            RecordingMode mode,
                                                                            std::uint32_t bitRate,
                                                                            const AudioFrameSpecPtr& frameSpec) {
    switch (format) {
        case MediaFileFormat::WAV:
            return {MediaSPErr::NoError, std::make_shared<WAVAudioFile>(frameSpec)};
        case MediaFileFormat::MP3:
            return {MediaSPErr::NoError, std::make_shared<MP3AudioFile>(mode, bitRate, frameSpec)};
        default:
            return {MediaSPErr::InvalidArgument, nullptr};
    }
}

}  // namespace Nivra::MediaSP
