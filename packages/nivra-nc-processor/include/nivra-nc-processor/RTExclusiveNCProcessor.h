#pragma once
#include <memory>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/RTExclusiveNCModelConfig.h"
#include "nivra-nc-processor/RTExclusiveNCPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"

namespace NIVRA::Audio::RTExclusiveNC {

// Noise cancellation that lets ringtones pass uncleaned: a ringtone detector runs
// first on every frame and its score decides the frame's bypass.
template <typename T, typename ResultHandler>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}
};

// The descriptor is valid during the call only; the supplier may be empty. Throws
// the errors of the ringtone model before any of the noise-cancellation model.
std::shared_ptr<Processor<float, NoiseCancellation::ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<NoiseCancellation::ResultHandlerWithStats<float>> handler);

}  // namespace NIVRA::Audio::RTExclusiveNC
