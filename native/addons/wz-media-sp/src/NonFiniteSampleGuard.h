#pragma once
// Keeps samples that are NaN or infinite out of a graph's processors. One such sample
// from a device, a file or JavaScript would poison a recurrent network's state (the
// noise canceller's) for the rest of the stream, so the graph replaces them by 0 in
// the captured frame before anything else reads it, counts them and logs one warning
// per stream.
//
// Threading: the graph's processing thread only. Replace allocates nothing, apart
// from formatting the one warning line of a stream.
#include <cstdint>
#include <string>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class NonFiniteSampleGuard {
public:
    // Works on float frames in place; other formats cannot hold such samples. A frame
    // index of 0 begins a stream (the graph counts its frames from each Start): the
    // count starts again and the stream's first replacement is logged.
    void Replace(const MediaFrameBuffer& frame, const AudioFrameSpecPtr& frameSpec, std::uint64_t frameIndex,
                 const std::string& graphId, const std::string& streamId);

    // Samples replaced since the stream began.
    std::uint64_t ReplacedCount() const { return m_replaced; }

private:
    std::uint64_t m_replaced = 0;
};

}  // namespace Nivra::MediaSP
