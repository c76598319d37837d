#pragma once
// Steady-clock durations of a repeated piece of work: count, total, min, max and the
// runs above an overrun threshold, all in whole microseconds.
//
// Threads: one thread measures (StartMeasurement, StopMeasurement); any thread may
// read or print the statistics meanwhile. Min and max are exact only with a single
// measuring thread, which every user has.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

#include <fmt/ostream.h>

namespace Nivra::MediaSP {

struct TimeStatisticsBlock {
    std::atomic<std::uint64_t> threshold{0};  // microseconds
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> min{0};  // 0: nothing recorded yet
    std::atomic<std::uint64_t> max{0};
    std::atomic<std::uint32_t> overrunCount{0};
    std::atomic<std::uint64_t> overrunTotal{0};
};

std::ostream& operator<<(std::ostream& os, const TimeStatisticsBlock& statistics);

// The clock is a parameter only so that tests can set the time; the system uses
// TimeStatistics below.
template <typename Clock>
class BasicTimeStatistics {
public:
    using Statistics = TimeStatisticsBlock;
    using Duration = std::chrono::duration<std::uint64_t, std::nano>;

    explicit BasicTimeStatistics(std::uint64_t thresholdUs) : m_start(Clock::now()) {
        m_statistics.threshold.store(thresholdUs);
    }
    virtual ~BasicTimeStatistics() = default;

    void StartMeasurement() { m_start.store(Clock::now(), std::memory_order_relaxed); }

    // Records the whole microseconds since StartMeasurement and returns the time
    // since then, read once more, in nanoseconds.
    Duration StopMeasurement() {
        const auto start = m_start.load(std::memory_order_relaxed);
        const std::uint64_t elapsed = std::chrono::duration_cast<Duration>(Clock::now() - start).count() / 1000;
        auto& s = m_statistics;
        s.count.fetch_add(1);
        s.total.fetch_add(elapsed);
        const auto min = s.min.load();
        if (min == 0 || elapsed < min) {
            s.min.exchange(elapsed);
        }
        if (elapsed > s.max.load()) {
            s.max.exchange(elapsed);
        }
        if (elapsed > s.threshold.load()) {
            s.overrunCount.fetch_add(1);
            s.overrunTotal.fetch_add(elapsed);
        }
        return std::chrono::duration_cast<Duration>(Clock::now() - start);
    }

    // Clears the figures; the threshold and the measurement start stay.
    void Reset() {
        auto& s = m_statistics;
        s.count.store(0);
        s.total.store(0);
        s.min.store(0);
        s.max.store(0);
        s.overrunCount.store(0);
        s.overrunTotal.store(0);
    }

    const Statistics& GetStatistics() const { return m_statistics; }

private:
    // Written by the measuring thread only; atomic so that a late reader is safe.
    std::atomic<typename Clock::time_point> m_start;
    Statistics m_statistics;
};

using TimeStatistics = BasicTimeStatistics<std::chrono::steady_clock>;

}  // namespace Nivra::MediaSP

template <>
struct fmt::formatter<Nivra::MediaSP::TimeStatisticsBlock> : fmt::ostream_formatter {};
