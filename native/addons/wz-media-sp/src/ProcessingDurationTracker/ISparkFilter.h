#pragma once
// A filter over processing durations that tells when the filtered value reaches an
// alert value (a spark).
//
// Threads: a filter is used by one thread at a time (the tracker's dispatcher).
#include <cstdint>
#include <ostream>
#include <string>

#include <fmt/ostream.h>

#include "Signals/WzSignal.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {

struct SparkResult {
    bool isSpark = false;
    float value = 0.0F;  // the filtered value after this step, microseconds
};

// SparkFilter::Config.
struct SparkFilterConfig {
    std::string id;  // "Soft" or "Hard"
    std::uint64_t firFilterLength = 0;     // values in the moving average
    std::uint64_t linearFilterLength = 0;  // averages in the running median
    float alertValue = 0.0F;               // microseconds
    // The least number of values before the first spark and between two sparks.
    std::uint64_t minNumOfValuesForSpark = 0;
};

std::ostream& operator<<(std::ostream& os, const SparkFilterConfig& config);

class ISparkFilter {
public:
    struct SparkInfo {
        std::string id;
        float value = 0.0F;
    };

    // Emitted with each spark when somebody listens.
    Utils::WzSignal<void(const SparkInfo&)> sparkSignal;

    virtual ~ISparkFilter() = default;
    // One step with a duration in microseconds.
    virtual SparkResult ProcessValue(float value) = 0;
    // The current filtered value, without changing anything.
    virtual float GetFilteredValue() = 0;
    virtual const SparkFilterConfig& GetConfig() const = 0;
};

}  // namespace Nivra::MediaSP::ProcessingDurationTracker

template <>
struct fmt::formatter<Nivra::MediaSP::ProcessingDurationTracker::SparkFilterConfig> : fmt::ostream_formatter {};
