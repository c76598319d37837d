#pragma once
// IResampler over one high-quality libresample handle whose factor is fixed at
// construction. A rate pair it cannot serve (a rate not positive, a factor above
// 24) leaves it without a handle, and every call then answers -1.
//
// Threads: one caller at a time; no lock.
#include "NonCopyable.h"
#include "Resampler/IResampler.h"

namespace Nivra::MediaSP {

class Resampler : public IResampler, Utils::NonCopyable, Utils::NonMovable {
public:
    Resampler(float fromRate, float toRate);
    ~Resampler() override;

    std::int32_t ResampleInputData(const float* input, std::int32_t inputCount, float* output,
                                   std::int32_t outputCapacity) override;
    std::uint64_t CalculateOutputSize(std::uint64_t sampleCount) const override;

    bool HasHandle() const { return handle != nullptr; }
    float Factor() const { return factor; }

private:
    std::int32_t ResampleImpl(const float* input, std::int32_t inputCount, float* output, std::int32_t capacity);

    void* handle = nullptr;
    float factor = 1.0f;
};

}  // namespace Nivra::MediaSP
