#pragma once
#include <memory>

#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/AsrPerFrameConfigurationSupplier.h"
#include "nivra-asr-processor/AsrResultHandler.h"
#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/MultiStreamDescriptor.h"
#include "nivra-core/SDK.h"

namespace NIVRA::ASR {

// Transcribes the two streams of composite frames; results go to the result handler.
template <typename F, typename D>
class Processor : public FrameProcessorWithStreamDescriptor<F, D> {
protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const D& descriptor) : FrameProcessorWithStreamDescriptor<F, D>(descriptor) {}
};

// The context is not read; the descriptor is valid during the call only. Throws
// COMMON::VmsInvalidConfigurationException for refused settings and the rest of the
// COMMON::VmsException family when the models cannot be loaded.
std::shared_ptr<Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor>> makeAsrProcessor(
    const SDK::ProcessorContext& context, const Audio::MultiStreamDescriptor& descriptor, const AsrConfig& config,
    std::shared_ptr<SpeechToText::ASR::PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<SpeechToText::ASR::ResultHandler> handler);

}  // namespace NIVRA::ASR
