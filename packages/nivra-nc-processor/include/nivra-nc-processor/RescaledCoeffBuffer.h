#pragma once
// The level estimate of the deep-filtering pre-processor: a sliding window of at
// most maxBufferSize window energies, oldest first, whose sum is kept incrementally
// and recomputed exactly every nCalculateSum pushes, beginning with the first.
//
// Invariant between calls: initialBufferSize <= size() <= maxBufferSize.
//
// Threading: owned by one pre-processor, on its thread.
#include <cstdint>
#include <deque>

#include "nivra-nc-processor/DfConfig.h"

namespace NIVRA::Audio::NoiseCancellation {

class DfPreprocessor;

class RescaledCoeffBuffer {
public:
    // Starts with initialBufferSize zeros. Throws COMMON::VmsInvalidParameterException
    // "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1." or
    // "RescaledCoeffBuffer::RescaledCoeffBuffer: initialBufferSize should be <= than
    // maxBufferSize.".
    explicit RescaledCoeffBuffer(const RescaledCoeffParams& params);
    // The same over the parameters of its pre-processor.
    explicit RescaledCoeffBuffer(const DfPreprocessor* owner);

    // Appends a window energy, dropping the oldest one when full.
    void push(float value);
    // The mean of the values in single precision; an empty buffer fails an assertion.
    float getMean() const;

    std::size_t size() const;
    float sum() const;

private:
    RescaledCoeffParams m_params;
    std::deque<float> m_values;
    std::uint64_t m_counter = 0;
    float m_sum = 0.0f;
};

}  // namespace NIVRA::Audio::NoiseCancellation
