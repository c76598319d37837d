// The factory alone in its file: a program that defines its own createProcessor (the
// ringtone-exclusive processor's tests do) does not pull this member out of the library.
#include "NcProcessor.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::Audio::NoiseCancellation {

std::shared_ptr<Processor<float, ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext& /*context*/, const StreamDescriptor* descriptor, const NcModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerWithStats<float>> handler) {
    if (descriptor == nullptr) {
        throw COMMON::VmsInvalidParameterException("NoiseCancellation::createProcessor: No stream descriptor.");
    }
    return std::shared_ptr<Processor<float, ResultHandlerWithStats<float>>>(
        new NcProcessor(*descriptor, config, std::move(supplier), std::move(handler)));
}

}  // namespace NIVRA::Audio::NoiseCancellation
