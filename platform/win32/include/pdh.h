#pragma once
// Performance counters of the simulated machine. The one counter served is
// "\Processor(_Total)\% Processor Time": the real machine's processor use (from
// /proc/stat) between the query's last two collections, or the world's figure.
#include <windows.h>

using PDH_STATUS = LONG;
using PDH_HQUERY = struct PDH_HQUERY__*;
using PDH_HCOUNTER = struct PDH_HCOUNTER__*;

constexpr PDH_STATUS PDH_CSTATUS_VALID_DATA = 0;
constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = NIVRA_HR(0xC0000BB8u);
constexpr PDH_STATUS PDH_CSTATUS_BAD_COUNTERNAME = NIVRA_HR(0xC0000BC0u);
constexpr PDH_STATUS PDH_INVALID_HANDLE = NIVRA_HR(0xC0000BBCu);
constexpr PDH_STATUS PDH_INVALID_ARGUMENT = NIVRA_HR(0xC0000BBDu);
constexpr PDH_STATUS PDH_INVALID_DATA = NIVRA_HR(0xC0000BC6u);
constexpr PDH_STATUS PDH_NO_DATA = NIVRA_HR(0x800007D5u);

constexpr DWORD PDH_FMT_LONG = 0x00000100;
constexpr DWORD PDH_FMT_DOUBLE = 0x00000200;
constexpr DWORD PDH_FMT_LARGE = 0x00000400;

struct PDH_FMT_COUNTERVALUE {
    DWORD CStatus;
    union {
        LONG longValue;
        double doubleValue;
        LONGLONG largeValue;
        LPCSTR AnsiStringValue;
        LPCWSTR WideStringValue;
    };
};
using PPDH_FMT_COUNTERVALUE = PDH_FMT_COUNTERVALUE*;

extern "C" {
// Only the real-time data source (a null name).
NIVRA_WINAPI PDH_STATUS WINAPI PdhOpenQueryA(LPCSTR dataSource, DWORD_PTR userData, PDH_HQUERY* query);
// PDH_CSTATUS_NO_OBJECT for a path the machine does not serve.
NIVRA_WINAPI PDH_STATUS WINAPI PdhAddCounterA(PDH_HQUERY query, LPCSTR counterPath, DWORD_PTR userData,
                                              PDH_HCOUNTER* counter);
NIVRA_WINAPI PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query);
// PDH_INVALID_DATA before the query has collected twice.
NIVRA_WINAPI PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, LPDWORD type,
                                                           PPDH_FMT_COUNTERVALUE value);
// Closes the query and its counters.
NIVRA_WINAPI PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query);
}
