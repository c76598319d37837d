#pragma once
// Reports the energy level of every input frame, 0 to 100, and leaves the frame
// unchanged. A frame is measured only when the supplier asks for it; otherwise, and
// without a supplier, the level is 0.
//
// Threading: driven by the thread that pushes the stream's frames; keeps no state
// between frames and takes no lock.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/ResultHandlerInputFrameEnergy.h"
#include "nivra-nc-processor/UtilityModelConfig.h"
#include "nivra-nc-processor/UtilityPerFrameConfigurationSupplier.h"

namespace NIVRA::Audio::Utility {

template <typename T, typename ResultHandler>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
public:
    // The supplier may be empty; the handler must be set
    // (COMMON::VmsInvalidParameterException otherwise).
    Processor(const StreamDescriptor& descriptor, std::shared_ptr<PerFrameConfigurationSupplier> supplier,
              std::shared_ptr<ResultHandler> handler);
    ~Processor() override = default;

    // Calls the handler once per frame with the frame's level.
    void process(std::vector<T>& frame) override {
        const bool measure = m_supplier && (*m_supplier)().measureEnergy;
        typename ResultHandler::value_type result{0};
        if (measure && m_measureLevel != nullptr) {
            result.level = m_measureLevel(frame);
        }
        (*m_handler)(result);
    }

protected:
    // Processors built on this one, such as stand-ins, start from the stream's
    // descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}

    std::shared_ptr<ResultHandler> m_handler;
    std::shared_ptr<PerFrameConfigurationSupplier> m_supplier;
    // Bound by the public constructor, so that processors built on this one without
    // it, such as stand-ins, need none of the signal code.
    std::int32_t (*m_measureLevel)(const std::vector<T>& frame) = nullptr;
};

// The descriptor is valid during the call only; the context and the configuration
// are not read, and the supplier may be empty.
std::shared_ptr<Processor<float, ResultHandlerInputFrameEnergy>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandlerInputFrameEnergy> handler);

}  // namespace NIVRA::Audio::Utility
