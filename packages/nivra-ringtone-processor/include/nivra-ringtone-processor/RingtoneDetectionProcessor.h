#pragma once
#include <memory>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-ringtone-processor/RingtoneDetectionModelConfig.h"
#include "nivra-ringtone-processor/RingtoneDetectionResultHandler.h"

namespace NIVRA::Audio::RingtoneDetection {

// Scores every stream frame for a ringtone; the frame is never changed.
template <typename T>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}
};

// The descriptor is valid during the call only; the handler must be set. Throws the
// COMMON::VmsException family on model or configuration failures.
std::shared_ptr<Processor<float>> createProcessor(const SDK::ProcessorContext& context,
                                                  const StreamDescriptor* descriptor, const ModelConfig& config,
                                                  std::shared_ptr<ResultHandler> handler);

}  // namespace NIVRA::Audio::RingtoneDetection
