#pragma once
// Memory status of the simulated machine: the real machine's figures (from
// /proc/meminfo) unless the world sets them.
#include <windows.h>
#include <timezoneapi.h>

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

extern "C" {
// FALSE with ERROR_INVALID_PARAMETER when dwLength is not the record's size.
NIVRA_WINAPI BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
}
