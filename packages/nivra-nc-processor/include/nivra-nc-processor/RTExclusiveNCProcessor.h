#pragma once
// Noise cancellation that lets ringtones pass uncleaned: a ringtone detector runs
// first on every frame, and a score strictly above the threshold bypasses noise
// cancellation for that same frame. The results are the noise canceller's: the
// cleaned frame and its statistics reach the handler; the score stays inside.
//
// Per frame the supplier is called twice: by the score handling for the level, then
// for the statistics flags. Until the first frame the noise canceller would see no
// bypass, no flags and level 100.
//
// Threading: driven by the thread that pushes the stream's frames, one frame at a
// time; the per-frame value is written and read on that thread only, without locks.
#include <memory>
#include <utility>
#include <vector>

#include "nivra-audio-stream/FrameProcessorWithStreamDescriptor.h"
#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-core/SDK.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCModelConfig.h"
#include "nivra-nc-processor/RTExclusiveNCPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/ResultHandlerWithStats.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

namespace NIVRA::Audio::RTExclusiveNC {

template <typename T, typename ResultHandler>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
public:
    // Creates the ringtone processor, then the noise-cancellation processor, over the
    // same stream; every exception of either maker passes unchanged, a ringtone error
    // before any noise-cancellation work. The supplier may be empty; a null descriptor
    // or handler throws COMMON::VmsInvalidParameterException before either model is read.
    Processor(const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
              std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<ResultHandler> handler);
    // The noise canceller goes first, then the detector, then the supplier.
    ~Processor() override = default;

    // The detector's exceptions end the frame before noise cancellation; those of
    // either inner processor pass unchanged.
    void process(std::vector<T>& frame) override {
        m_ringtoneProcessor->process(frame);
        if (m_supplier) {
            const PerFrameConfigurationSupplier::value_type options = (*m_supplier)();
            m_perFrameValue.skipStats = options.skipStats;
            m_perFrameValue.backgroundSpeakerFix = options.backgroundSpeakerFix;
            m_perFrameValue.publishStats = options.publishStats;
        }
        m_ncProcessor->process(frame);
    }

    void finalize() override {
        m_ringtoneProcessor->finalize();
        m_ncProcessor->finalize();
    }

    void setStreamDescriptor(const StreamDescriptor& descriptor) override {
        m_ringtoneProcessor->setStreamDescriptor(descriptor);
        m_ncProcessor->setStreamDescriptor(descriptor);
    }

protected:
    // Processors built on this one, such as stand-ins that need no model, start from
    // the stream's descriptor alone.
    explicit Processor(const StreamDescriptor& descriptor)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor) {}

    std::shared_ptr<PerFrameConfigurationSupplier> m_supplier;
    // What the noise canceller is told for the current frame.
    NoiseCancellation::PerFrameConfigurationSupplier::value_type m_perFrameValue{false, false, false, false, 100.0f};
    float m_threshold = 0.0f;
    std::shared_ptr<RingtoneDetection::Processor<T>> m_ringtoneProcessor;
    std::shared_ptr<NoiseCancellation::Processor<T, ResultHandler>> m_ncProcessor;
};

// The descriptor is valid during the call only; the supplier may be empty. Throws
// the errors of the ringtone model before any of the noise-cancellation model.
std::shared_ptr<Processor<float, NoiseCancellation::ResultHandlerWithStats<float>>> createProcessor(
    const SDK::ProcessorContext& context, const StreamDescriptor* descriptor, const ModelConfig& config,
    std::shared_ptr<PerFrameConfigurationSupplier> supplier,
    std::shared_ptr<NoiseCancellation::ResultHandlerWithStats<float>> handler);

}  // namespace NIVRA::Audio::RTExclusiveNC
