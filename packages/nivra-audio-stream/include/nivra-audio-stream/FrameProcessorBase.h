#pragma once
// The root of every frame processor of a stream.
//
// Threading: a processor is driven by one thread at a time. The SDK core changes
// the enabled state only while no frame of the processor's stream is in flight.
#include <cstdint>

namespace NIVRA {

class FrameProcessorBase {
public:
    virtual ~FrameProcessorBase() = default;

    // The end of the stream's input.
    virtual void flush() = 0;
    // Called before the processor is removed and when the whole SDK is finalised.
    virtual void finalize() = 0;

    // Only enabled processors see frames and flushes; every processor starts disabled.
    bool isEnabled() const noexcept { return m_enabled == 1; }
    void setEnabled(bool enabled) noexcept { m_enabled = enabled ? 1 : 0; }

    FrameProcessorBase(const FrameProcessorBase&) = delete;
    FrameProcessorBase& operator=(const FrameProcessorBase&) = delete;

protected:
    FrameProcessorBase() = default;

private:
    std::int32_t m_enabled = 0;
};

}  // namespace NIVRA
