#pragma once
// Control of the simulated event logs for tests: entries are written into a named
// log and get the next record number; reads find them newest or oldest first.
//
// Threads: any call on any thread.
#include <windows.h>
#include <winnt.h>

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct EventLogEntry {
    std::wstring source;
    WORD type = EVENTLOG_INFORMATION_TYPE;
    DWORD eventId = 0;
    WORD category = 0;
    // Seconds since 1970-01-01 UTC (TimeGenerated; TimeWritten is the same).
    DWORD timeGenerated = 0;
    std::vector<std::wstring> strings;
    // A NumStrings that claims more or fewer strings than the record holds, as a
    // damaged or foreign record may.
    std::optional<WORD> claimedStrings;
};

NIVRA_WINAPI void WriteEventLogEntry(const std::wstring& log, const EventLogEntry& entry);
// Empties every log.
NIVRA_WINAPI void ClearEventLogs();
// Log handles opened and not yet closed.
NIVRA_WINAPI std::size_t OpenEventLogs();

}  // namespace sim
