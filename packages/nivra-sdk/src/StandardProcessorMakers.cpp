/*
 * Fills a table of callables, one for each processor kind, which the SDK core calls to make a
 * processor. Each audio entry is a thin adapter: it passes on the address of the descriptor it was
 * given, moves the supplier and handler along, and leaves the rest to the createProcessor of its
 * package. The speech entry is chosen at compile time by NIVRA_SDK_WITH_ASR.
 */
#include "nivra-sdk/StandardProcessorMakers.h"

#include <memory>
#include <utility>

#include "nivra-asr-processor/AsrProcessor.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-nc-processor/RTExclusiveNCProcessor.h"
#include "nivra-nc-processor/UtilityProcessor.h"
#include "nivra-ringtone-processor/RingtoneDetectionProcessor.h"

namespace NIVRA {

SDK::ProcessorMakers standardProcessorMakers() {
    SDK::ProcessorMakers makers;
    // The makers of subsystem 4 take the descriptor by address, as their own callers
    // (the ringtone-exclusive processor) do.
    makers.noiseCancellation = [](const SDK::ProcessorContext& context, const Audio::StreamDescriptor& descriptor,
                                  const Audio::NoiseCancellation::NcModelConfig& config, auto supplier, auto handler) {
        return Audio::NoiseCancellation::createProcessor(context, &descriptor, config, std::move(supplier),
                                                         std::move(handler));
    };
    makers.rtExclusiveNc = [](const SDK::ProcessorContext& context, const Audio::StreamDescriptor& descriptor,
                              const Audio::RTExclusiveNC::ModelConfig& config, auto supplier, auto handler) {
        return Audio::RTExclusiveNC::createProcessor(context, &descriptor, config, std::move(supplier),
                                                     std::move(handler));
    };
    // Ringtone detection takes no supplier, so this adapter has one parameter fewer than the other
    // three.
    makers.ringtoneDetection = [](const SDK::ProcessorContext& context, const Audio::StreamDescriptor& descriptor,
                                  const Audio::RingtoneDetection::ModelConfig& config, auto handler) {
        return Audio::RingtoneDetection::createProcessor(context, &descriptor, config, std::move(handler));
    };
    makers.utility = [](const SDK::ProcessorContext& context, const Audio::StreamDescriptor& descriptor,
                        const Audio::Utility::ModelConfig& config, auto supplier, auto handler) {
        return Audio::Utility::createProcessor(context, &descriptor, config, std::move(supplier), std::move(handler));
    };
#if NIVRA_SDK_WITH_ASR
    makers.asr = &ASR::makeAsrProcessor;
#else
    // The return type must be spelled out: the body only throws, so it would be deduced as void,
    // and the lambda would not fit a maker that returns a processor pointer.
    makers.asr = [](const SDK::ProcessorContext&, const Audio::MultiStreamDescriptor&, const ASR::AsrConfig&,
                    auto /*supplier*/, auto /*handler*/)
        -> std::shared_ptr<ASR::Processor<Audio::CompositeFrame<float>, Audio::MultiStreamDescriptor> > {
        // Thrown when the entry is called, not when the table is built, so the other kinds stay
        // usable.
        throw COMMON::VmsModelLoadingException("Speech recognition is not part of this program.");
    };
#endif
    return makers;
}

}  // namespace NIVRA
