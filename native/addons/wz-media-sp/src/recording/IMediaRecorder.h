#pragma once
// One recording's writer: frames arrive channel by channel (0 left, 1 right) and go
// to the media file, the channels kept aligned.
//
// Threads: Start and Stop on the JavaScript thread; RecordAudio on the processing
// threads of the graphs that feed the recording, possibly two at once (one per
// channel), also while Stop runs.
#include <cstdint>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class IMediaRecorder {
public:
    virtual ~IMediaRecorder() = default;
    virtual MediaSPErr Start() = 0;
    virtual MediaSPErr RecordAudio(std::uint8_t channel, const MediaFrameBuffer& frame) = 0;
    virtual MediaSPErr Stop() = 0;
};

}  // namespace Nivra::MediaSP
