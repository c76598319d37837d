#pragma once
// Makes the recorder of a recording over its opened media file.
#include <cstdint>
#include <memory>
#include <utility>

#include "Definitions/Definitions.h"
#include "recording/IMediaFile.h"
#include "recording/IMediaRecorder.h"

namespace Nivra::MediaSP {

class IRecorderFactory {
public:
    virtual ~IRecorderFactory() = default;
    virtual std::pair<MediaSPErr, std::shared_ptr<IMediaRecorder>> Create(
        std::uint8_t channels, std::uint64_t frameSize, const std::shared_ptr<IMediaFile>& mediaFile) = 0;
};

}  // namespace Nivra::MediaSP
