#include "nivra-nc-processor/UtilityProcessor.h"

#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/EngineSignalUtils.h"

namespace NIVRA::Audio::Utility {

namespace {

// The level scale of the stream statistics: 15 levels per decade of mean square,
// full level from a mean square of 0.5 on.
constexpr std::int32_t kLevelSteepness = 15;
constexpr float kLevelReference = 0.5f;

template <typename T>
std::int32_t frameLevel(const std::vector<T>& frame) {
    // An empty frame carries no energy.
    if (frame.empty()) {
        return 0;
    }
    double sum = 0.0;
    for (const T sample : frame) {
        const auto x = static_cast<double>(sample);
        sum += x * x;
    }
    const double meanSquare = sum / static_cast<double>(frame.size());
    return static_cast<std::int32_t>(energyToLevel(meanSquare, kLevelSteepness, kLevelReference));
}

}  // namespace

template <typename T, typename ResultHandler>
Processor<T, ResultHandler>::Processor(const StreamDescriptor& descriptor,
                                       std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                                       std::shared_ptr<ResultHandler> handler)
    : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor),
      m_handler(std::move(handler)),
      m_supplier(std::move(supplier)),
      m_measureLevel(&frameLevel<T>) {
    // Every frame goes to the handler.
    if (!m_handler) {
        throw COMMON::VmsInvalidParameterException("Utility::Processor: No result handler.");
    }
}

template Processor<float, ResultHandlerInputFrameEnergy>::Processor(const StreamDescriptor&,
                                                                    std::shared_ptr<PerFrameConfigurationSupplier>,
                                                                    std::shared_ptr<ResultHandlerInputFrameEnergy>);

}  // namespace NIVRA::Audio::Utility
