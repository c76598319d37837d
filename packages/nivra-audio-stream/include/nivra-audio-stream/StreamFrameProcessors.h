#pragma once
// An ordered chain of frame processors over frames of one format.
//
// Threading: the stream has no lock. Its owner (the SDK core) adds, removes,
// enables and disables processors under its processor mutex, and processes frames
// and flushes without a lock, so the processor list must not change while a frame
// or a flush of this stream is in progress.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/MultiStreamDescriptor.h"
#include "nivra-audio-stream/NonFiniteSamples.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptorValidation.h"
#include "nivra-audio-stream/StreamFrameProcessorsBase.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"

namespace NIVRA {

template <typename F, typename D>
class StreamFrameProcessors : public StreamFrameProcessorsBase {
public:
    using Processor = FrameProcessorWithStreamDescriptor<F, D>;
    using ProcessorPtr = std::shared_ptr<Processor>;
    using Frame = FrameOf<F>;

    // Throws the validation's VmsException for a descriptor that no processor accepts.
    explicit StreamFrameProcessors(const D& descriptor) : m_descriptor(descriptor) {
        Audio::validateStreamDescriptor(descriptor);
    }
    // Releases the processors without flushing or finalising them.
    ~StreamFrameProcessors() override = default;

    // Processors run in the order in which they were added.
    void addProcessor(ProcessorPtr processor) { m_processors.push_back(std::move(processor)); }

    // The first processor whose address is the handle; none throws
    // "Wrong frame processor handle".
    ProcessorPtr getProcessor(const FrameProcessorBase* handle) const {
        for (const ProcessorPtr& processor : m_processors) {
            if (static_cast<const FrameProcessorBase*>(processor.get()) == handle) {
                return processor;
            }
        }
        throw COMMON::VmsException("Wrong frame processor handle", kSource, __LINE__, "getProcessor");
    }

    // Finalises the processor and takes it out of the chain, keeping the order of the
    // others. An unknown handle throws and changes nothing.
    void removeProcessor(const FrameProcessorBase* handle) {
        for (auto it = m_processors.begin(); it != m_processors.end(); ++it) {
            if (static_cast<const FrameProcessorBase*>(it->get()) == handle) {
                ProcessorPtr processor = *it;
                processor->finalize();
                m_processors.erase(it);
                return;
            }
        }
        throw COMMON::VmsException("Wrong frame processor handle", kSource, __LINE__, "removeProcessor");
    }

    // Every enabled processor in order on the same frame. An exception ends the pass.
    // Samples that are NaN or infinite are replaced by 0 first, counted, and logged
    // once per stream as a warning.
    void processFrame(Frame& frame) {
        if constexpr (requires { Audio::replaceNonFiniteSamples(frame); }) {
            if (const std::size_t replaced = Audio::replaceNonFiniteSamples(frame); replaced != 0) {
                noteReplacedSamples(replaced);
            }
        }
        for (const ProcessorPtr& entry : m_processors) {
            ProcessorPtr processor = entry;
            if (processor->isEnabled()) {
                processor->process(frame);
            }
        }
    }

    void flush() override {
        for (const ProcessorPtr& entry : m_processors) {
            ProcessorPtr processor = entry;
            if (processor->isEnabled()) {
                processor->flush();
            }
        }
    }

    void finalize() override {
        for (const ProcessorPtr& entry : m_processors) {
            ProcessorPtr processor = entry;
            processor->finalize();
        }
    }

    // Validates first, so a refused descriptor leaves the stream as it was; then every
    // processor, enabled or not, gets the new one.
    void setStreamDescriptor(const D& descriptor) {
        Audio::validateStreamDescriptor(descriptor);
        m_descriptor = descriptor;
        for (const ProcessorPtr& entry : m_processors) {
            ProcessorPtr processor = entry;
            processor->setStreamDescriptor(m_descriptor);
        }
    }

    const D& getStreamDescriptor() const noexcept { return m_descriptor; }

    std::uint64_t replacedSampleCount() const noexcept override { return m_replacedSamples; }

private:
    void noteReplacedSamples(std::size_t replaced) {
        if (m_replacedSamples == 0) {
            COMMON::Logger::getInstance().log(
                COMMON::Logger::Level::Warning,
                "StreamFrameProcessors::processFrame: " + std::to_string(replaced) +
                    " input samples that were NaN or infinite were replaced by 0; later ones in this stream are "
                    "replaced without a log line");
        }
        m_replacedSamples += replaced;
    }

    // The source name that the handle checks report.
    static constexpr const char* kSource = "nivra_streamframeprocessors";

    std::vector<ProcessorPtr> m_processors;
    D m_descriptor;
    std::uint64_t m_replacedSamples = 0;
};

extern template class StreamFrameProcessors<float, Audio::StreamDescriptor>;
extern template class StreamFrameProcessors<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>;

}  // namespace NIVRA
