// File times, calendar times and GUID text of the simulated machine.
#include <windows.h>

#include <combaseapi.h>
#include <timezoneapi.h>

#include <chrono>
#include <ctime>

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochOffset = 116444736000000000ull;
// 30827-12-31, the last day a SYSTEMTIME can hold.
constexpr std::uint64_t kLastFileTime = 0x7FFF35F4F06C7FFFull;

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
std::uint64_t ValueOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

}  // namespace

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // The system clock counts from 1970 in a unit that depends on the library, so the time is
    // first brought to 100 ns units and then moved to the 1601 epoch.
    const auto units = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since);
    *time = FileTimeOf(kEpochOffset + static_cast<std::uint64_t>(units.count()));
}

// Adds the zone offset that applies at the given time, not the one in force now, so a summer time
// is shifted by the summer offset even in winter. An offset of 3600 seconds adds 36000000000
// units.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    if (utc == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t value = ValueOf(*utc);
    // Signed arithmetic lets times before 1970 become negative seconds instead of wrapping around.
    const auto seconds = static_cast<std::time_t>((static_cast<std::int64_t>(value) -
                                                   static_cast<std::int64_t>(kEpochOffset)) / 10000000);
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t shifted = static_cast<std::int64_t>(value) + static_cast<std::int64_t>(parts.tm_gmtoff) * 10000000;
    // West of Greenwich the first hours of 1601 would fall before the epoch: a value of 0 with an
    // offset of -3600 seconds gives -36000000000, which a file time cannot hold.
    if (shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = FileTimeOf(static_cast<std::uint64_t>(shifted));
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME systemTime) {
    // The null tests must stand before ValueOf, which reads through the reference.
    if (time == nullptr || systemTime == nullptr || ValueOf(*time) > kLastFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t value = ValueOf(*time);
    // A day has 864000000000 units. The value 116444736000000000 gives day 134774 with no rest,
    // which is midnight on Thursday, 1970-01-01.
    const auto days = static_cast<std::int64_t>(value / 864000000000ull);
    const std::uint64_t inDay = value % 864000000000ull;
    // Days since 1601-01-01 to a civil date (proleptic Gregorian).
    const std::chrono::sys_days epoch1601 = std::chrono::year{1601} / 1 / 1;
    const std::chrono::year_month_day date{epoch1601 + std::chrono::days{days}};
    const std::chrono::weekday weekday{epoch1601 + std::chrono::days{days}};
    systemTime->wYear = static_cast<WORD>(static_cast<int>(date.year()));
    systemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    systemTime->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    // c_encoding counts from Sunday as 0, the same as wDayOfWeek.
    systemTime->wDayOfWeek = static_cast<WORD>(weekday.c_encoding());
    systemTime->wHour = static_cast<WORD>(inDay / 36000000000ull);
    // The division gives all minutes of the day and the remainder those within the hour: at 01:30
    // it is 90 % 60 = 30.
    systemTime->wMinute = static_cast<WORD>(inDay / 600000000ull % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / 10000000ull % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay / 10000ull % 1000);
    return TRUE;
}

}
