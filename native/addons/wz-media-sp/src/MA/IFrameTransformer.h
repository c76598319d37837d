#pragma once
// Sample-format and channel conversion of whole PCM frames.
//
// Threads: one caller at a time; no lock.
#include "Definitions/Definitions.h"

#include <cstdint>
#include <utility>

namespace Nivra::MediaSP {

class IFrameTransformer {
public:
    virtual std::pair<std::uint64_t, MediaSPErr> GetExpectedOutputFrameCount(std::uint64_t inputFrames) const = 0;
    virtual std::pair<std::uint64_t, MediaSPErr> GetExpectedOutputFrameCount(const MediaFrameBuffer& input) const = 0;
    // Converts all of the input's frames into the output, which the caller sized
    // beforehand; the output's size is not changed.
    virtual MediaSPErr TransformData(const MediaFrameBuffer& input, MediaFrameBuffer& output) = 0;
    virtual ~IFrameTransformer() = default;
};

}  // namespace Nivra::MediaSP
