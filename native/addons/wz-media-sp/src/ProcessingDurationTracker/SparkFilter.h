#pragma once
// A moving average of the last durations followed by a running median of the last
// averages; a filtered value at or above the alert value is a spark, at most one per
// minNumOfValuesForSpark values. Both windows start full of zeros, so the filtered
// value rises slowly after creation.
//
// Threads: used by one thread at a time.
#include <deque>
#include <memory>

#include "NonCopyable.h"
#include "ProcessingDurationTracker/ISparkFilter.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {

class SparkFilter : public ISparkFilter, Utils::NonCopyable, Utils::NonMovable {
public:
    using Config = SparkFilterConfig;

    // Every step walks both windows, so their lengths are bounded: 1000 values are
    // 10 s of 10 ms frames, a few microseconds a step on the tracker's thread.
    static constexpr std::uint64_t kMaxFilterLength = 1000;

    // Empty, after an error line, for an alert value not above 0, a length or count
    // of 0, a length above kMaxFilterLength, or windows that cannot be allocated.
    static std::shared_ptr<SparkFilter> Create(const Config& config);

    SparkResult ProcessValue(float value) override;
    float GetFilteredValue() override;
    const Config& GetConfig() const override { return m_config; }

private:
    explicit SparkFilter(const Config& config);

    const Config m_config;
    std::deque<float> m_firWindow;
    std::deque<float> m_linearWindow;
    std::uint64_t m_valuesSinceSpark = 0;
};

}  // namespace Nivra::MediaSP::ProcessingDurationTracker
