#pragma once
// A graph's sink device as the Renderer sees it.
//
// Threads: IsPushMode, Start, Stop, Print and the destructor are called by the graph's
// owner (the JavaScript thread); ProcessFrame is called on the graph's processing
// thread, one frame at a time, between Start and Stop. A pull-mode sink calls the
// request callback on its own thread; a push-mode sink never calls it.
#include <cstdint>
#include <functional>
#include <ostream>

#include "Definitions/Definitions.h"
#include "Definitions/IErrorObservable.h"

namespace Nivra::MediaSP {

class ISinkMedia : public IErrorObservable {
public:
    // Fills the buffer with up to preferredSize bytes of cached frames, or leaves it
    // empty when the graph has not cached enough; the bytes stay valid until the next
    // request.
    using RequestFrameCallback = std::function<void(std::uint64_t preferredSize, MediaFrameBuffer& frame)>;

    virtual ~ISinkMedia() = default;
    // True: frames are pushed through ProcessFrame and no frame cache is kept.
    virtual bool IsPushMode() = 0;
    virtual MediaSPErr Start(const RequestFrameCallback& requestFrame) = 0;
    // One processed frame in the graph's frame format.
    virtual MediaSPErr ProcessFrame(const MediaFrameBuffer& frame) = 0;
    virtual MediaSPErr Stop() = 0;
    virtual void Print(std::ostream& os) = 0;
};

}  // namespace Nivra::MediaSP
