#pragma once
#include <cstdint>

namespace NIVRA {

// A stream of frames of one format and its chain of processors. Its address is the
// stream handle that the SDK core hands out.
class StreamFrameProcessorsBase {
public:
    virtual ~StreamFrameProcessorsBase() = default;

    // Flushes the enabled processors in order.
    virtual void flush() = 0;
    // Finalises every processor in order, enabled or not.
    virtual void finalize() = 0;
    // How many input samples were NaN or infinite and reached the processors as 0.
    virtual std::uint64_t replacedSampleCount() const noexcept = 0;

    StreamFrameProcessorsBase(const StreamFrameProcessorsBase&) = delete;
    StreamFrameProcessorsBase& operator=(const StreamFrameProcessorsBase&) = delete;

protected:
    StreamFrameProcessorsBase() = default;
};

}  // namespace NIVRA
