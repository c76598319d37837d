#pragma once
// The far-end step: shows every frame to the echo canceller as the reverse stream and
// passes it on unchanged.
//
// Threads: see AECStep.
#include "processors/AECStep.h"

namespace Nivra::MediaSP {

class AECMonitor : public AECStep {
public:
    AECMonitor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
          std::shared_ptr<IEchoCancellerSDK> echoCanceller);

protected:
    void AnnounceSpec(const AudioFrameSpecPtr& spec) override;
    std::int32_t ProcessChunk(float* chunk) override;
    std::int32_t ProcessChunk(std::int16_t* chunk) override;
};

}  // namespace Nivra::MediaSP
