#pragma once
#include <memory>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/ResultHandlerInputFrameEnergy.h"
#include "nivra-nc-processor/UtilityModelConfig.h"
#include "nivra-nc-processor/UtilityPerFrameConfigurationSupplier.h"

namespace NIVRA::Audio::Utility {

// Reports the energy level of every input frame and leaves the frame unchanged.
template <typename T, typename ResultHandler>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
protected:
    // Processors built on this one, such as stand-ins, start from the stream's
    // descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}
};

// The descriptor is valid during the call only; the context and the configuration
// are not read, and the supplier may be empty.
std::shared_ptr<Processor<float, ResultHandlerInputFrameEnergy>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerInputFrameEnergy> handler);

}  // namespace NIVRA::Audio::Utility
