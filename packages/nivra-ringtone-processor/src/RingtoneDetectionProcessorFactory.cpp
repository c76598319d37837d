// Alone in its file: the ringtone-exclusive processor's tests put a stand-in of the
// same name behind that processor, and the linker must never need this object for
// anything else.
#include "nivra-common/VmsException.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

namespace NIVRA::Audio::RingtoneDetection {

std::shared_ptr<Processor<float>> createProcessor(const SDK::ProcessorContext& /*context*/,
                                                  const StreamDescriptor* descriptor, const ModelConfig& config,
                                                  std::shared_ptr<ResultHandler> handler) {
    if (descriptor == nullptr) {
        throw COMMON::VmsInvalidParameterException("RingtoneDetection::createProcessor: No stream descriptor.");
    }
    auto processor = std::make_shared<Processor<float>>(*descriptor, std::move(handler));
    processor->initProcessor(*descriptor, config);
    return processor;
}

}  // namespace NIVRA::Audio::RingtoneDetection
