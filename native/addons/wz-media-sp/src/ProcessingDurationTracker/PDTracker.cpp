/*
 * Runs each frame's duration through every filter and keeps one incident state per filter: a spark
 * opens or prolongs the incident, a long enough run without sparks closes it. Repeated reports of
 * all filters are held back by one shared time. With a dump path, each frame also adds a row that
 * is written in batches and at destruction.
 */
#include "ProcessingDurationTracker/PDTracker.h"

#include <fstream>

#include "Logging/Logging.h"

namespace Nivra::MediaSP::ProcessingDurationTracker {

namespace {

// Rows are collected and written 1000 at a time, so the file is touched once per
// 1000 frames.
constexpr std::size_t kRowsPerDump = 1000;

}  // namespace

// The member order matters: m_dumpEnabled reads m_dumpPath, and m_lastReportTime calls m_clock, so
// both sources must stay declared before their users. The report spacing first counts from
// construction.
PDTracker::PDTracker(const FilterList& filters, std::string dumpPath, std::uint64_t reportSpacingNs, Clock clock)
    : m_dumpPath(std::move(dumpPath)),
      m_dumpEnabled(!m_dumpPath.empty()),
      m_reportSpacingNs(reportSpacingNs),
      m_clock(std::move(clock)),
      m_lastReportTime(m_clock()) {
    for (const auto& [filter, recoveryCount] : filters) {
        m_filters.push_back(FilterEntry{filter, recoveryCount});
    }
}

PDTracker::~PDTracker() {
    DumpHistogram();
}

void PDTracker::FrameProcessed(Duration duration) {
    // The integer division drops the part below a microsecond: 10500999 ns become 10500.
    const auto us = static_cast<float>(duration.count() / 1000);
    if (m_dumpEnabled) {
        // The previous frame moved this vector into m_rows, so it is cleared to a known state
        // before reuse.
        m_currentRow.clear();
        m_currentRow.reserve(m_filters.size() + 1);
        m_currentRow.push_back(us);
    }
    for (auto& entry : m_filters) {
        const auto result = entry.filter->ProcessValue(us);
        if (m_dumpEnabled) {
            m_currentRow.push_back(result.value);
        }
        const auto& config = entry.filter->GetConfig();
        if (result.isSpark) {
            NIVRA_LOG_INFO("PDTracker::HandleBestPerformanceIncident(): [Performance Incident] Detected high load with "
                           "{} filter, Alert Value: {}mcs, Current Value: {}mcs",
                           config.id, config.alertValue, result.value);
            // Forced when the filter was not in an incident, so a new incident is reported at
            // once; while it lasts, sparks are subject to the spacing.
            TriggerIncident(ProcessingOverloadState::Overloaded, config.id, !entry.inIncident);
            entry.sparkFreeCount = 0;
            entry.inIncident = true;
        } else if (entry.inIncident) {
            ++entry.sparkFreeCount;
            // Strictly more: with a recovery count of 100 the incident ends at the 101st
            // spark-free frame in a row, since each spark sets the count back to 0.
            if (entry.sparkFreeCount > entry.recoveryCount) {
                NIVRA_LOG_INFO("PDTracker::FrameProcessed(): [Performance Incident] Continuous low usage detected on "
                               "{} filter.",
                               config.id);
                overloadSignal.Emit(ProcessingOverloadState::Stabilized, config.id);
                entry.inIncident = false;
            }
        }
    }
    if (m_dumpEnabled) {
        m_rows.push_back(std::move(m_currentRow));
        if (m_rows.size() >= kRowsPerDump) {
            DumpHistogram();
        }
    }
}

void PDTracker::TriggerIncident(ProcessingOverloadState state, const std::string& filterId, bool forced) {
    if (!forced) {
        const auto now = m_clock();
        if (now - m_lastReportTime < std::chrono::nanoseconds(m_reportSpacingNs)) {
            NIVRA_LOG_TRACE("PDTracker::TriggerIncident(): Ignore the incident to suppress high-frequency notifying.");
            return;
        }
        // Moved only by a repeat that is let through. With a spacing of 5 s and a last report at
        // 10 s, a repeat at 13 s is dropped and one at 15 s passes.
        m_lastReportTime = now;
    }
    overloadSignal.Emit(state, filterId);
}

void PDTracker::DumpHistogram() {
    if (m_dumpEnabled) {
        // The header goes only into a file that did not exist yet.
        const bool existed = std::ifstream(m_dumpPath).is_open();
        // Append mode creates a missing file, so the check for an existing one has to come before
        // this line.
        std::ofstream file(m_dumpPath, std::ios::app);
        if (file.is_open()) {
            if (!existed) {
                file << "Duration,";
                for (const auto& entry : m_filters) {
                    file << entry.filter->GetConfig().id << ",";
                }
                file << "\n";
            }
            for (const auto& row : m_rows) {
                for (const float value : row) {
                    file << value << ",";
                }
                file << "\n";
            }
        }
    }
    NIVRA_LOG_INFO("PDTracker::DumpHistogram(): Histogram written. Number of Data: {}", m_rows.size());
    // Cleared whether or not the rows were written, so no more than one batch is held in memory.
    m_rows.clear();
}

}  // namespace Nivra::MediaSP::ProcessingDurationTracker
