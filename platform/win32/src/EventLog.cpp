// The classic event logs of the simulated machine. Each entry becomes a record of
// the Windows binary layout when it is read.
#include "Internal.h"
#include "System.h"

#include <sim/EventLog.h>
#include <sim/Faults.h>
#include <winnt.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

using sim::EventLogEntry;

struct Log {
    std::vector<EventLogEntry> entries;
    // Record numbers start at 1, as on Windows.
    DWORD firstRecord = 1;
};

// The object behind an event log handle: the handle is its address. It keeps the log's name, not a
// pointer, so clearing the logs leaves nothing dangling.
struct Reader {
    std::wstring log;
    bool started = false;
    // Index of the next entry to read; past the end (or negative) when done.
    std::ptrdiff_t next = 0;
};

struct Logs {
    std::mutex mutex;
    std::map<std::wstring, Log, sim::detail::CaseLess> logs;
    // Handles now open. A handle is looked up here by address before it is dereferenced, so a
    // closed or made-up one is refused without touching its memory.
    std::set<Reader*> readers;
};

Logs& All() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // Never destroyed, so the logs stay usable for calls made while the process is shutting down.
    static Logs& logs = *new Logs;
    return logs;
}

constexpr char16_t kComputer[] = u"NIVRA-PC";

void Append(std::vector<BYTE>& bytes, const void* data, std::size_t size) {
    const auto* begin = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

void AppendText(std::vector<BYTE>& bytes, const std::u16string& text) {
    // The terminator is copied too: "abc" takes 8 bytes.
    Append(bytes, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

void Pad(std::vector<BYTE>& bytes) {
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// Builds header, source name, computer name, padding, strings, padding and a closing length. With
// the source "App" and no strings that is 56 + 8 + 18 bytes, padded from 82 to 84, and 4 more for
// the length: 88.
std::vector<BYTE> RecordOf(const EventLogEntry& entry, DWORD recordNumber) {
    std::vector<BYTE> bytes(sizeof(EVENTLOGRECORD), 0);
    AppendText(bytes, sim::detail::ToUtf16(entry.source));
    AppendText(bytes, kComputer);
    Pad(bytes);
    // There is no SID, so its offset coincides with that of the strings and its length is 0.
    const auto sidOffset = static_cast<DWORD>(bytes.size());
    const auto stringOffset = static_cast<DWORD>(bytes.size());
    for (const auto& text : entry.strings) {
        AppendText(bytes, sim::detail::ToUtf16(text));
    }
    const auto dataOffset = static_cast<DWORD>(bytes.size());
    Pad(bytes);
    // The length counts its own trailing copy, which lets a reader walk the records from the end.
    const auto length = static_cast<DWORD>(bytes.size() + sizeof(DWORD));
    Append(bytes, &length, sizeof(length));

    EVENTLOGRECORD record{};
    record.Length = length;
    record.Reserved = ELF_LOG_SIGNATURE;
    record.RecordNumber = recordNumber;
    record.TimeGenerated = entry.timeGenerated;
    record.TimeWritten = entry.timeGenerated;
    record.EventID = entry.eventId;
    record.EventType = entry.type;
    // An entry may claim a number of strings that differs from what the record holds; otherwise
    // the real count is used.
    record.NumStrings = entry.claimedStrings.value_or(static_cast<WORD>(entry.strings.size()));
    record.EventCategory = entry.category;
    record.StringOffset = stringOffset;
    record.UserSidLength = 0;
    record.UserSidOffset = sidOffset;
    record.DataLength = 0;
    record.DataOffset = dataOffset;
    // The header goes in last, over the zeroed space reserved for it, because its offsets and
    // length are known only now.
    std::memcpy(bytes.data(), &record, sizeof(record));
    return bytes;
}

}  // namespace

extern "C" {

HANDLE WINAPI OpenEventLogW(LPCWSTR serverName, LPCWSTR sourceName) {
    if (sim::ApiShouldFail("OpenEventLogW")) {
        return nullptr;
    }
    // Only the local machine is served, named by a null or empty server name.
    if ((serverName != nullptr && serverName[0] != L'\0') || sourceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* reader = new Reader;
    // A source that is not the name of a log opens the Application log instead of failing.
    reader->log = all.logs.count(sourceName) != 0 ? std::wstring(sourceName) : std::wstring(L"Application");
    all.readers.insert(reader);
    return reader;
}

BOOL WINAPI CloseEventLog(HANDLE log) {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* reader = static_cast<Reader*>(log);
    // Erasing doubles as the validity check, so closing a handle a second time fails before the
    // delete.
    if (all.readers.erase(reader) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete reader;
    return TRUE;
}

BOOL WINAPI ReadEventLogW(HANDLE log, DWORD flags, DWORD, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                          DWORD* minBytesNeeded) {
    if (sim::ApiShouldFail("ReadEventLogW")) {
        return FALSE;
    }
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* reader = static_cast<Reader*>(log);
    if (all.readers.count(reader) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool backwards = (flags & EVENTLOG_BACKWARDS_READ) != 0;
    // Comparing the two direction bits for equality rejects both set and neither set. Reading must
    // be sequential; a seek read is refused.
    if ((flags & EVENTLOG_SEQUENTIAL_READ) == 0 || backwards == ((flags & EVENTLOG_FORWARDS_READ) != 0) ||
        bytesRead == nullptr || minBytesNeeded == nullptr || (buffer == nullptr && bytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Log& source = all.logs[reader->log];
    const auto count = static_cast<std::ptrdiff_t>(source.entries.size());
    // The first read fixes the starting point: the newest entry for backwards, the oldest for
    // forwards. On an empty log, backwards starts at -1 and the loop below does not run.
    if (!reader->started) {
        reader->started = true;
        reader->next = backwards ? count - 1 : 0;
    }
    *bytesRead = 0;
    *minBytesNeeded = 0;
    auto* out = static_cast<BYTE*>(buffer);
    DWORD used = 0;
    while (reader->next >= 0 && reader->next < count) {
        const auto index = static_cast<std::size_t>(reader->next);
        const auto record = RecordOf(source.entries[index], source.firstRecord + static_cast<DWORD>(index));
        // Only whole records are returned. If the first does not fit, its size is reported and the
        // position stays, so a retry with a larger buffer gets the same record. If a later one
        // does not fit, the call succeeds with those already copied.
        if (used + record.size() > bytesToRead) {
            if (used == 0) {
                *minBytesNeeded = static_cast<DWORD>(record.size());
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            break;
        }
        std::memcpy(out + used, record.data(), record.size());
        used += static_cast<DWORD>(record.size());
        reader->next += backwards ? -1 : 1;
    }
    // Nothing copied and no size error means the reader has passed the last entry in its
    // direction.
    if (used == 0) {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    *bytesRead = used;
    return TRUE;
}
}

namespace sim {

void WriteEventLogEntry(const std::wstring& log, const EventLogEntry& entry) {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Indexing creates the log on its first entry, after which OpenEventLogW can find it by name.
    all.logs[log].entries.push_back(entry);
}

void ClearEventLogs() {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Open readers are left alone: their handles remain valid and keep their position.
    all.logs.clear();
    // The two logs every Windows machine has.
    all.logs[L"Application"];
    all.logs[L"System"];
}

// Counts the handles opened and not yet closed, so a caller can check that none leaked.
std::size_t OpenEventLogs() {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    return all.readers.size();
}

}  // namespace sim
