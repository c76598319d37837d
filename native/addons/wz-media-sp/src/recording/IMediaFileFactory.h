#pragma once
// Makes a closed media file for a recording's format.
//
// Threads: any thread; implementations hold no state.
#include <cstdint>
#include <memory>
#include <utility>

#include "Definitions/Definitions.h"
#include "recording/IMediaFile.h"

namespace Nivra::MediaSP {

class IMediaFileFactory {
public:
    virtual ~IMediaFileFactory() = default;
    // The file is not opened; mode and bit rate matter only to compressed formats.
    virtual std::pair<MediaSPErr, std::shared_ptr<IMediaFile>> Create(MediaFileFormat format, RecordingMode mode,
                                                                      std::uint32_t bitRate,
                                                                      const AudioFrameSpecPtr& frameSpec) = 0;
};

}  // namespace Nivra::MediaSP
