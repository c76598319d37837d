#pragma once
// The near-end step: removes the far end's echo from every frame, in place.
//
// Threads: see AECStep.
#include "processors/AECStep.h"

namespace Nivra::MediaSP {

class AECProcessor : public AECStep {
public:
    AECProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
          std::shared_ptr<IEchoCancellerSDK> echoCanceller);

protected:
    void AnnounceSpec(const AudioFrameSpecPtr& spec) override;
    std::int32_t ProcessChunk(float* chunk) override;
    std::int32_t ProcessChunk(std::int16_t* chunk) override;
};

}  // namespace Nivra::MediaSP
