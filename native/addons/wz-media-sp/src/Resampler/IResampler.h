#pragma once
// Sample-rate conversion of 32-bit float mono samples.
//
// Threads: one caller at a time; no lock.
#include <cstdint>

namespace Nivra::MediaSP {

class IResampler {
public:
    virtual ~IResampler() = default;
    // Samples written, or -1 on failure. State carries over from call to call.
    virtual std::int32_t ResampleInputData(const float* input, std::int32_t inputCount, float* output,
                                           std::int32_t outputCapacity) = 0;
    // The output capacity that a call with that many input samples needs.
    virtual std::uint64_t CalculateOutputSize(std::uint64_t sampleCount) const = 0;
};

}  // namespace Nivra::MediaSP
