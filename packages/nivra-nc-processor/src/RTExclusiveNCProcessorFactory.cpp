/*
 * Creates the combined ringtone and noise-cancellation processor for float samples; a null
 * descriptor or handler is not tested here but surfaces as the constructor's exception, so no
 * processor is returned.
 */
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"

namespace NIVRA::Audio::RTExclusiveNC {

std::shared_ptr<Processor<float, NoiseCancellation::ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<NoiseCancellation::ResultHandlerWithStats<float>> handler) {
    return std::make_shared<Processor<float, NoiseCancellation::ResultHandlerWithStats<float>>>(
        context, descriptor, config, std::move(supplier), std::move(handler));
}

}  // namespace NIVRA::Audio::RTExclusiveNC
