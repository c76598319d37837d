/*
 * Smooths durations in two stages, a mean over the newest values and then a median over the newest
 * means, and emits a signal when the result reaches the alert value. Create is the only way to an
 * instance, and its checks guarantee that neither window is empty, which the division in
 * ProcessValue relies on.
 */
#include "ProcessingDurationTracker/SparkFilter.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "Logging/Logging.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {

std::ostream& operator<<(std::ostream& os, const SparkFilterConfig& config) {
    return os << fmt::format("Id: {}, AlertValue: {}, LinearFilterLength: {}, FirFilterLength: {}, "
                             "MinNumOfValuesForSpark: {} ",
                             config.id, config.alertValue, config.linearFilterLength, config.firFilterLength,
                             config.minNumOfValuesForSpark);
}

std::shared_ptr<SparkFilter> SparkFilter::Create(const Config& config) {
    // The negated comparison also rejects NaN, which a test for <= 0 would let through.
    if (!(config.alertValue > 0.0F) || config.linearFilterLength == 0 || config.firFilterLength == 0 ||
        config.minNumOfValuesForSpark == 0 || config.linearFilterLength > kMaxFilterLength ||
        config.firFilterLength > kMaxFilterLength) {
        NIVRA_LOG_ERROR("SparkFilter::Create(): The SparkFilter::Config is invalid! Config: {}", config);
        return {};
    }
    try {
        // The constructor is private, so std::make_shared could not reach it.
        return std::shared_ptr<SparkFilter>(new SparkFilter(config));
    } catch (const std::exception&) {
        // Lengths come from JavaScript numbers and may be far beyond what memory holds.
        NIVRA_LOG_ERROR("SparkFilter::Create(): Unable to create SparkFilter");
        return {};
    }
}

SparkFilter::SparkFilter(const Config& config)
    : m_config(config), m_firWindow(config.firFilterLength, 0.0F), m_linearWindow(config.linearFilterLength, 0.0F) {}

SparkResult SparkFilter::ProcessValue(float value) {
    // One value out and one in keeps the window at its configured length. The initial zeros count
    // in the mean: with length 4, a first value of 100 gives 25.
    m_firWindow.pop_front();
    m_firWindow.push_back(value);
    float sum = 0.0F;
    for (const float v : m_firWindow) {
        sum += v;
    }
    const float mean = sum / static_cast<float>(m_firWindow.size());
    m_linearWindow.pop_front();
    m_linearWindow.push_back(mean);
    const float filtered = GetFilteredValue();
    ++m_valuesSinceSpark;
    // The counter keeps rising while the filtered value is low, so a later rise sparks at once.
    // After a spark it restarts: with a minimum of 3, the third value after it is the earliest
    // that can spark again.
    if (m_valuesSinceSpark >= m_config.minNumOfValuesForSpark && filtered >= m_config.alertValue) {
        m_valuesSinceSpark = 0;
        sparkSignal.Emit(SparkInfo{m_config.id, filtered});
        return {true, filtered};
    }
    return {false, filtered};
}

float SparkFilter::GetFilteredValue() {
    if (m_linearWindow.empty()) {
        return 0.0F;
    }
    // nth_element reorders its range, so it works on a copy; the window must keep its order of
    // arrival for pop_front.
    std::vector<float> values(m_linearWindow.begin(), m_linearWindow.end());
    const auto n = values.size();
    // Indexes n / 2 and (n - 1) / 2 are the same for an odd length (2 and 2 for 5) and the two
    // middle ones for an even length (2 and 1 for 4), so 1, 2, 3, 4 give 2.5.
    std::nth_element(values.begin(), values.begin() + n / 2, values.end());
    const float upper = values[n / 2];
    std::nth_element(values.begin(), values.begin() + (n - 1) / 2, values.end());
    const float lower = values[(n - 1) / 2];
    return (upper + lower) / 2.0F;
}

}  // namespace Nivra::MediaSP::ProcessingDurationTracker
