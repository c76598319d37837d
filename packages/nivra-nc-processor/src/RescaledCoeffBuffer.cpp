/*
 * Keeps a sliding window of the latest values with a running sum, so that a mean costs one
 * division instead of a pass over the window. The window starts with initialBufferSize zeros and
 * grows with each push up to maxBufferSize; from then on a new value drives out the oldest.
 */
#include "nivra-nc-processor/RescaledCoeffBuffer.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/DfPreprocessor.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

constexpr const char* kSource = "audio/frame_processors/nc/src/deep-filter-net/nivra_nc_df_preprocessor";

const RescaledCoeffParams& checked(const RescaledCoeffParams& params) {
    if (params.maxBufferSize == 0) {
        throw COMMON::VmsInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1.");
    }
    // Equal sizes are allowed: the window then starts full, and the first push already drops a
    // zero.
    if (params.initialBufferSize > params.maxBufferSize) {
        throw COMMON::VmsInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer: initialBufferSize should be <= than maxBufferSize.");
    }
    // The modulus of the push counter.
    if (params.nCalculateSum == 0) {
        throw COMMON::VmsInvalidConfigurationException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer: nCalculateSum should be >= 1.");
    }
    return params;
}

}  // namespace

// The initial zeros count as values: with four of them and room for more, pushing 8 gives a mean
// of 8 / 5 = 1.6.
RescaledCoeffBuffer::RescaledCoeffBuffer(const RescaledCoeffParams& params)
    : m_params(checked(params)), m_values(params.initialBufferSize, 0.0f) {}

// The owner is dereferenced at once, so it must not be null and its parameters must already be
// set.
RescaledCoeffBuffer::RescaledCoeffBuffer(const DfPreprocessor* owner) : RescaledCoeffBuffer(owner->params()) {}

void RescaledCoeffBuffer::push(float value) {
    const std::size_t n = m_values.size();
    if (n > m_params.maxBufferSize) {
        COMMON::handleAssert("bufferLen should be <= than maxBufferSize.", kSource, 110, "push");
    }
    if (n < m_params.initialBufferSize) {
        COMMON::handleAssert("bufferLen should be >= than initialBufferSize.", kSource, 111, "push");
    }
    // The incremental sum drifts; it is recomputed from scratch now and then.
    if (m_counter == 0) {
        // Runs before the new value is added, so it sums the old window. With nCalculateSum 3
        // every third push does this, with 1 every push.
        m_sum = 0.0f;
        for (float v : m_values) {
            m_sum += v;
        }
    }
    if (n < m_params.maxBufferSize) {
        m_sum = m_sum + value;
        m_values.push_back(value);
    } else {
        // Read before pop_front destroys it. For a full window 1, 2, 3 with sum 6, pushing 5 gives
        // 6 - 1 + 5 = 10.
        const float oldest = m_values.front();
        m_values.pop_front();
        m_values.push_back(value);
        m_sum = m_sum - oldest + value;
    }
    m_counter = (m_counter + 1) % m_params.nCalculateSum;
}

float RescaledCoeffBuffer::getMean() const {
    // Possible only with an initialBufferSize of 0 and no push so far, as the window never
    // shrinks.
    if (m_values.empty()) {
        COMMON::handleAssert("RescaledCoeffBuffer::getMean(): bufferLen should be > 0.", kSource, 148, "getMean");
    }
    return m_sum / static_cast<float>(m_values.size());
}

std::size_t RescaledCoeffBuffer::size() const {
    return m_values.size();
}

float RescaledCoeffBuffer::sum() const {
    return m_sum;
}

}  // namespace NIVRA::Audio::NoiseCancellation
