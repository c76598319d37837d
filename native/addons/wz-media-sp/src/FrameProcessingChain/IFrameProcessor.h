#pragma once
// One step of a frame processing chain. The buffer a step answers points into the
// step's own storage and stays valid until its next ProcessData or its end.
//
// Threads: one caller at a time; no lock.
#include "Definitions/Definitions.h"

#include <utility>

namespace Nivra::MediaSP {

class IFrameProcessor {
public:
    virtual std::pair<MediaFrameBuffer, MediaSPErr> ProcessData(const MediaFrameBuffer& input) = 0;
    virtual ~IFrameProcessor() = default;
};

}  // namespace Nivra::MediaSP
