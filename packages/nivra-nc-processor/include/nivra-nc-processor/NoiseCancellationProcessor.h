#pragma once
#include <memory>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"

namespace NIVRA::Audio::NoiseCancellation {

// Removes noise from one mono stream; the cleaned frame reaches the caller only
// through the result handler.
template <typename T, typename ResultHandler>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}
};

// The descriptor is valid during the call only. The supplier may be empty; the
// handler must be set. Throws the COMMON::VmsException family when the model
// cannot be loaded.
std::shared_ptr<Processor<float, ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const NcModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerWithStats<float>> handler);

}  // namespace NIVRA::Audio::NoiseCancellation
