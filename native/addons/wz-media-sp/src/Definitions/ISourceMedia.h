#pragma once
// A graph's source device as the Capturer sees it.
//
// Threads: Start, Stop, EnableClippingDetection, Print and the destructor are called
// by the graph's owner (the JavaScript thread). After Start answers NoError the
// source calls the frame callback on its own thread until Stop returns, with audio
// already in the graph's frame format; a buffer may hold any number of bytes, not
// necessarily one frame, and is valid only during the call.
#include <cstdint>
#include <functional>
#include <ostream>

#include "Definitions/Definitions.h"
#include "Definitions/IErrorObservable.h"

namespace Nivra::MediaSP {

class ISourceMedia : public IErrorObservable {
public:
    using FrameCallback = std::function<void(const MediaFrameBuffer& frame)>;
    // Called with the meter's peak value each time the endpoint's meter reports clipping.
    using ClippingCallback = std::function<void(float peak)>;

    virtual ~ISourceMedia() = default;
    virtual MediaSPErr Start(const FrameCallback& frameCallback) = 0;
    virtual MediaSPErr Stop() = 0;
    // A non-empty callback turns clipping detection on, an empty one off; sources
    // without a peak meter drop it. Callers ignore the result, which is 0.
    virtual std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) = 0;
    virtual void Print(std::ostream& os) = 0;
};

}  // namespace Nivra::MediaSP
