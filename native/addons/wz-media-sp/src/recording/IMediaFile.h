#pragma once
// A media file written (or read) frame by frame, in the frame spec it was made for.
//
// Threads: one thread at a time; the owner serialises the calls.
#include <cstdint>
#include <string>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

enum class OpenMode : std::uint32_t { Read = 0, Write = 1 };

class IMediaFile {
public:
    virtual ~IMediaFile() = default;
    virtual MediaSPErr Open(const std::wstring& path, OpenMode mode) = 0;
    virtual bool IsOpened() = 0;
    virtual MediaSPErr Read(MediaFrameBuffer& buffer) = 0;
    // One buffer per channel, each holding that channel's samples only.
    virtual MediaSPErr Write(const MediaFrameBuffer& left, const MediaFrameBuffer& right) = 0;
    // Interleaved frames of the file's frame spec.
    virtual MediaSPErr Write(const MediaFrameBuffer& buffer) = 0;
    virtual MediaSPErr Close() = 0;
};

}  // namespace Nivra::MediaSP
