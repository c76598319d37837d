/*
 * Joins a ringtone detector and a noise canceller through one shared value, m_perFrameValue. The
 * detector's score handler writes bypass and level into it, and the noise canceller's supplier
 * returns a copy of it when asked for a frame's options. For a score to govern its own frame, the
 * detector therefore has to process that frame first.
 */
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"

#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::Audio::RTExclusiveNC {

namespace {

// Both inner processors copy the descriptor; the handler receives every frame. Both
// are checked before either model is read.
template <typename ResultHandler>
const StreamDescriptor& checked(const StreamDescriptor* descriptor, const std::shared_ptr<ResultHandler>& handler) {
    // Called from the base class initialiser, so a null pointer is caught before it is
    // dereferenced and before any member is set up.
    if (descriptor == nullptr) {
        throw COMMON::VmsInvalidParameterException("RTExclusiveNC::Processor: No stream descriptor.");
    }
    if (!handler) {
        throw COMMON::VmsInvalidParameterException("RTExclusiveNC::Processor: No result handler.");
    }
    return *descriptor;
}

}  // namespace

// The threshold is fixed at construction and the comparison with it is strict: at 0.8, a score of
// 0.8 does not bypass and 0.81 does.
template <typename T, typename ResultHandler>
Processor<T, ResultHandler>::Processor(const SDK::ProcessorContext& context, const StreamDescriptor* descriptor,
                                       const ModelConfig& config,
                                       std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                                       std::shared_ptr<ResultHandler> handler)
    : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(checked(descriptor, handler)),
      m_supplier(std::move(supplier)),
      m_threshold(config.rdThreshold) {
    // The adapters point into this processor, which owns the processors that own
    // them, so the pointers never outlive their targets.
    auto onScore = [value = &m_perFrameValue, threshold = m_threshold, supplier = &m_supplier](float score) {
        // A score that is not a number compares false and never bypasses.
        value->bypass = score > threshold;
        // Without a supplier, level keeps the value it had. With one, only level is taken over;
        // the caller's other options do not reach the noise canceller.
        if (*supplier) {
            value->level = (**supplier)().level;
        }
    };
    auto scoreAdapter =
        std::make_shared<InheritedLambdaForHandler<RingtoneDetection::ResultHandler, float, decltype(onScore)>>(
            std::move(onScore));
    m_ringtoneProcessor = RingtoneDetection::createProcessor(
        context, descriptor,
        RingtoneDetection::ModelConfig{config.rdModelPath, config.rdModelBlob, config.rdModelBlobSize},
        std::move(scoreAdapter));

    // The captured pointer is tied to this object's address, so a copied or moved processor would
    // have adapters that still use the old object's value.
    auto currentValue = [value = &m_perFrameValue] { return *value; };
    auto valueAdapter = std::make_shared<
        InheritedLambdaForSupplier<NoiseCancellation::PerFrameConfigurationSupplier, decltype(currentValue)>>(
        std::move(currentValue));
    // The caller's handler goes to the noise canceller alone; the detector's scores end in the
    // adapter above.
    m_ncProcessor =
        NoiseCancellation::createProcessor(context, descriptor,
                                           NoiseCancellation::NcModelConfig{config.sampleRate, config.ncModelPath,
                                                                            config.ncModelBlob, config.ncModelBlobSize},
                                           std::move(valueAdapter), std::move(handler));
}

// The constructor template is defined in this source file, so other sources can link only to what
// is instantiated here; another sample or handler type needs its own instantiation.
template Processor<float, NoiseCancellation::ResultHandlerWithStats<float>>::Processor(
    const SDK::ProcessorContext&, const StreamDescriptor*, const ModelConfig&,
    std::shared_ptr<PerFrameConfigurationSupplier>, std::shared_ptr<NoiseCancellation::ResultHandlerWithStats<float>>);

}  // namespace NIVRA::Audio::RTExclusiveNC
