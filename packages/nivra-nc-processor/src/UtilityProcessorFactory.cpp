/*
 * Builds the float processor that reports to a ResultHandlerInputFrameEnergy. The descriptor is
 * dereferenced here, so a null one is refused first; a null handler is refused by the Processor
 * constructor, and the context and config arguments are ignored.
 */
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/UtilityProcessor.h"

namespace NIVRA::Audio::Utility {

std::shared_ptr<Processor<float, ResultHandlerInputFrameEnergy>> createProcessor(
    const SDK::ProcessorContext& /*context*/, const StreamDescriptor* descriptor, const ModelConfig& /*config*/,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerInputFrameEnergy> handler) {
    if (descriptor == nullptr) {
        throw COMMON::VmsInvalidParameterException("Utility::createProcessor: No stream descriptor.");
    }
    return std::make_shared<Processor<float, ResultHandlerInputFrameEnergy>>(*descriptor, std::move(supplier),
                                                                             std::move(handler));
}

}  // namespace NIVRA::Audio::Utility
