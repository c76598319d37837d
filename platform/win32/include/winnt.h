#pragma once
// The classic event logs of the simulated machine ("Application", "System", ...)
// and their binary record layout. A record is the fixed EVENTLOGRECORD part, the
// source name and the computer name (UTF-16, NUL-terminated), the padding to a
// DWORD boundary, the insertion strings (UTF-16, each NUL-terminated) at
// StringOffset, the data, and the record's length again in its last DWORD. The
// calls themselves are declared by winbase.h on Windows.
//
// Threads: any call on any thread; one log handle reads from one thread at a time.
#include <windows.h>

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

constexpr DWORD EVENTLOG_SEQUENTIAL_READ = 0x0001;
constexpr DWORD EVENTLOG_SEEK_READ = 0x0002;
constexpr DWORD EVENTLOG_FORWARDS_READ = 0x0004;
constexpr DWORD EVENTLOG_BACKWARDS_READ = 0x0008;

constexpr std::uint32_t ERROR_HANDLE_EOF = 38;

struct EVENTLOGRECORD {
    DWORD Length;
    DWORD Reserved;
    DWORD RecordNumber;
    DWORD TimeGenerated;
    DWORD TimeWritten;
    DWORD EventID;
    WORD EventType;
    WORD NumStrings;
    WORD EventCategory;
    WORD ReservedFlags;
    DWORD ClosingRecordNumber;
    DWORD StringOffset;
    DWORD UserSidLength;
    DWORD UserSidOffset;
    DWORD DataLength;
    DWORD DataOffset;
};
static_assert(sizeof(EVENTLOGRECORD) == 56);
using PEVENTLOGRECORD = EVENTLOGRECORD*;

// The value of Reserved in every record ("LfLe").
constexpr DWORD ELF_LOG_SIGNATURE = 0x654c664c;

extern "C" {
// Only the local machine (a null or empty server name). A log the machine does
// not have opens the "Application" log, as on Windows.
NIVRA_WINAPI HANDLE WINAPI OpenEventLogW(LPCWSTR serverName, LPCWSTR sourceName);
NIVRA_WINAPI BOOL WINAPI CloseEventLog(HANDLE log);
// Sequential reads, forwards (oldest first) or backwards (newest first), from where
// the last read on this handle ended. As many whole records as fit are copied;
// when not even the next one fits, FALSE with ERROR_INSUFFICIENT_BUFFER and its
// length in minBytesNeeded; past the last record, FALSE with ERROR_HANDLE_EOF.
NIVRA_WINAPI BOOL WINAPI ReadEventLogW(HANDLE log, DWORD flags, DWORD recordOffset, LPVOID buffer,
                                       DWORD bytesToRead, DWORD* bytesRead, DWORD* minBytesNeeded);
}
