#include "processors/AECProcessor.h"

namespace Nivra::MediaSP {

AECProcessor::AECProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
             std::shared_ptr<IEchoCancellerSDK> echoCanceller)
    : AECStep("AECProcessor", "ProcessStream", std::move(id), ProcessorType::AEC_PROC, suspended, std::move(settings), 1000,
              std::move(frameSpec), std::move(echoCanceller)) {}

void AECProcessor::AnnounceSpec(const AudioFrameSpecPtr& spec) { EchoCanceller().SetStreamSpec(spec); }

std::int32_t AECProcessor::ProcessChunk(float* chunk) { return EchoCanceller().ProcessStream(chunk); }

std::int32_t AECProcessor::ProcessChunk(std::int16_t* chunk) { return EchoCanceller().ProcessStream(chunk); }

}  // namespace Nivra::MediaSP
