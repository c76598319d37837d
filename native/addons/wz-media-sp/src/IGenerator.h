#pragma once
// A graph's frame producer (the Capturer): it owns the source device and the thread
// on which the graph's chain runs.
//
// Threads: Start, Stop and Print come from the graph's owner (the JavaScript thread).
// After Start the frame callback runs on the generator's processing thread, one
// frame at a time; Stop returns only after that thread has ended.
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class IGenerator {
public:
    using FrameCallback = std::function<void(const MediaFrameBuffer& frame)>;

    virtual ~IGenerator() = default;
    // The message is empty unless the generator gives one (a thread that could not
    // be made).
    virtual std::pair<MediaSPErr, std::string> Start(const std::string& streamId, const FrameCallback& frameCallback) = 0;
    virtual MediaSPErr Stop() = 0;
    virtual void Print(std::ostream& os) = 0;
};

}  // namespace Nivra::MediaSP
