#pragma once
// File times and calendar times. The local time zone is the process's own (TZ),
// so the conversions agree with what the C library calls local time.
#include <windows.h>

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

extern "C" {
// 100 ns units since 1601-01-01 UTC, from the real clock.
NIVRA_WINAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
// FALSE with ERROR_INVALID_PARAMETER for a time outside the years 1601 to 30827.
NIVRA_WINAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
NIVRA_WINAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME systemTime);
}
