#pragma once
#include "nivra-audio-stream/FrameProcessor.h"

namespace NIVRA {

// A processor that keeps its own copy of the descriptor of the stream it was made
// for; the caller's descriptor need not outlive the processor's construction.
template <typename F, typename D>
class FrameProcessorWithStreamDescriptor : public FrameProcessor<F> {
public:
    using Descriptor = D;

    void flush() override {}
    void finalize() override {}
    // A new frame format for the stream; processors that depend on it override this.
    virtual void setStreamDescriptor(const D& descriptor) { static_cast<void>(descriptor); }

    const D& getStreamDescriptor() const noexcept { return m_streamDescriptor; }

protected:
    explicit FrameProcessorWithStreamDescriptor(const D& descriptor) : m_streamDescriptor(descriptor) {}

    D m_streamDescriptor;
};

}  // namespace NIVRA
