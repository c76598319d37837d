#include "processors/AECMonitor.h"

namespace Nivra::MediaSP {

AECMonitor::AECMonitor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
             std::shared_ptr<IEchoCancellerSDK> echoCanceller)
    : AECStep("AECMonitor", "AnalyzeReverseStream", std::move(id), ProcessorType::AEC_MON, suspended, std::move(settings), 500,
              std::move(frameSpec), std::move(echoCanceller)) {}

void AECMonitor::AnnounceSpec(const AudioFrameSpecPtr& spec) { EchoCanceller().SetReverseStreamSpec(spec); }

std::int32_t AECMonitor::ProcessChunk(float* chunk) { return EchoCanceller().AnalyzeReverseStream(chunk); }

std::int32_t AECMonitor::ProcessChunk(std::int16_t* chunk) { return EchoCanceller().AnalyzeReverseStream(chunk); }

}  // namespace Nivra::MediaSP
