#pragma once
// Watches a graph's per-frame processing durations through its spark filters ("Soft"
// and "Hard") and turns sparks into overload incidents: the start of an incident is
// reported as Overloaded (repeated at most once per report spacing, shared by all
// filters), its end, after more than the filter's recovery count of spark-free
// frames, as Stabilized. Every filter starts in an incident. Optionally every raw and
// filtered duration is appended to a comma-separated file, 1000 rows at a time.
//
// Threads: a tracker is used by one thread, the dispatcher that its graph's duration
// feed posts to (plus the releasing thread for the destructor), so it has no lock of
// its own; the overload signal's handlers run on that thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Definitions/Definitions.h"
#include "ProcessingDurationTracker/ISparkFilter.h"
#include "Signals/WzSignal.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {

class PDTracker {
public:
    using Duration = std::chrono::duration<std::uint64_t, std::nano>;
    using TimePoint = std::chrono::steady_clock::time_point;
    // The time source of the report spacing; the steady clock unless a test sets it.
    using Clock = std::function<TimePoint()>;
    // A filter and its recovery count.
    using FilterList = std::vector<std::pair<std::shared_ptr<ISparkFilter>, std::uint64_t>>;

    Utils::WzSignal<void(ProcessingOverloadState, const std::string& filterId)> overloadSignal;

    PDTracker(const FilterList& filters, std::string dumpPath, std::uint64_t reportSpacingNs,
              Clock clock = [] { return std::chrono::steady_clock::now(); });
    // Writes the rows still collected.
    ~PDTracker();

    PDTracker(const PDTracker&) = delete;
    PDTracker& operator=(const PDTracker&) = delete;

    // One frame's duration through every filter.
    void FrameProcessed(Duration duration);

private:
    struct FilterEntry {
        std::shared_ptr<ISparkFilter> filter;
        std::uint64_t recoveryCount = 0;
        std::uint64_t sparkFreeCount = 0;
        bool inIncident = true;
    };

    void TriggerIncident(ProcessingOverloadState state, const std::string& filterId, bool forced);
    void DumpHistogram();

    std::vector<FilterEntry> m_filters;
    const std::string m_dumpPath;
    const bool m_dumpEnabled;
    const std::uint64_t m_reportSpacingNs;
    const Clock m_clock;
    TimePoint m_lastReportTime;
    std::vector<float> m_currentRow;
    std::vector<std::vector<float>> m_rows;
};

}  // namespace Nivra::MediaSP::ProcessingDurationTracker
