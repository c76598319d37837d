#pragma once
// One echo canceller shared by the far-end graph (its monitor feeds the reverse
// stream) and the near-end graph (its processor cancels the echo in place).
//
// Threads: any; every operation of an instance is exclusive. Each sample pointer is
// one 10 ms chunk of interleaved samples in the format of that side's spec. Results
// are the canceller's, 0 meaning success.
#include <cstdint>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class IEchoCancellerSDK {
public:
    virtual ~IEchoCancellerSDK() = default;
    // The near-end format; empty withdraws it.
    virtual void SetStreamSpec(const AudioFrameSpecPtr& spec) = 0;
    // The far-end format; empty withdraws it.
    virtual void SetReverseStreamSpec(const AudioFrameSpecPtr& spec) = 0;
    virtual std::int32_t AnalyzeReverseStream(const float* samples) = 0;
    virtual std::int32_t AnalyzeReverseStream(const std::int16_t* samples) = 0;
    virtual std::int32_t ProcessStream(float* samples) = 0;
    virtual std::int32_t ProcessStream(std::int16_t* samples) = 0;
    // Gives the caller's registry reference back.
    virtual bool Release() = 0;
};

}  // namespace Nivra::MediaSP
