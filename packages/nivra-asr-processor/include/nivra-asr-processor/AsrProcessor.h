#pragma once
// The speech-recognition processor of a composite stream: stream 0 and stream 1 are
// transcribed independently, chunk by chunk, and their words go to the result handler
// when each stream's last frame has been processed.
//
// Threading: built on any thread (the acoustic network loads on a thread of its own
// meanwhile and is joined before the constructor returns); afterwards used by one
// thread at a time, the composite stream's worker. Frames of each stream must carry
// exactly the stream's samples per frame (its duration times its rate), except the
// last one, which may be shorter or longer.
#include <memory>

#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrPerFrameConfigurationSupplier.h"
#include "nivra-asr-processor/AsrResult.h"
#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/MultiStreamDescriptor.h"
#include "nivra-core/SDK.h"

namespace NIVRA::ASR {

// What a processor does with its frames; the recogniser behind the full constructor.
class ProcessorCore {
public:
    virtual ~ProcessorCore() = default;
    virtual void process(Audio::CompositeFrame<float>& frame) = 0;
    virtual void flush() = 0;
    virtual void setStreamDescriptor(const Audio::MultiStreamDescriptor& descriptor) = 0;
};

template <typename F, typename D>
class Processor : public FrameProcessorWithStreamDescriptor<F, D> {
public:
    using Frame = typename FrameProcessor<F>::Frame;

    // Reads the container, loads every network and sets up both streams. Throws
    // COMMON::VmsInvalidConfigurationException for refused settings, the reader's
    // VmsFileReadFailureException chains, the inference engine's loading errors and
    // VmsAssertException for networks whose tensors are not what recognition needs.
    Processor(const D& descriptor, const AsrConfig& config,
              std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
              std::shared_ptr<SpeechToText::ASR::ResultHandler> handler);

    // Finishes the streams whose last frame has been processed and calls the handler
    // when that changed a result.
    void flush() override {
        if (m_core)
            m_core->flush();
    }
    void finalize() override {}
    void process(Frame& frame) override {
        if (m_core)
            m_core->process(frame);
    }
    void setStreamDescriptor(const D& descriptor) override {
        if (m_core)
            m_core->setStreamDescriptor(descriptor);
        this->m_streamDescriptor = descriptor;
    }

protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const D& descriptor) : FrameProcessorWithStreamDescriptor<F, D>(descriptor) {}

private:
    std::unique_ptr<ProcessorCore> m_core;
};

// The context is not read; the descriptor is valid during the call only. Throws what
// the constructor throws.
std::shared_ptr<Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>> makeAsrProcessor(
    const SDK::ProcessorContext& context, const Audio::MultiStreamDescriptor& descriptor, const AsrConfig& config,
    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<SpeechToText::ASR::ResultHandler> handler);

}  // namespace NIVRA::ASR
