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

std::uint64_t ValueOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto units = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since);
    *time = FileTimeOf(kEpochOffset + static_cast<std::uint64_t>(units.count()));
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    if (utc == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t value = ValueOf(*utc);
    const auto seconds = static_cast<std::time_t>((static_cast<std::int64_t>(value) -
                                                   static_cast<std::int64_t>(kEpochOffset)) / 10000000);
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t shifted = static_cast<std::int64_t>(value) + static_cast<std::int64_t>(parts.tm_gmtoff) * 10000000;
    if (shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = FileTimeOf(static_cast<std::uint64_t>(shifted));
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME systemTime) {
    if (time == nullptr || systemTime == nullptr || ValueOf(*time) > kLastFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t value = ValueOf(*time);
    const auto days = static_cast<std::int64_t>(value / 864000000000ull);
    const std::uint64_t inDay = value % 864000000000ull;
    // Days since 1601-01-01 to a civil date (proleptic Gregorian).
    const std::chrono::sys_days epoch1601 = std::chrono::year{1601} / 1 / 1;
    const std::chrono::year_month_day date{epoch1601 + std::chrono::days{days}};
    const std::chrono::weekday weekday{epoch1601 + std::chrono::days{days}};
    systemTime->wYear = static_cast<WORD>(static_cast<int>(date.year()));
    systemTime->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    systemTime->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    systemTime->wDayOfWeek = static_cast<WORD>(weekday.c_encoding());
    systemTime->wHour = static_cast<WORD>(inDay / 36000000000ull);
    systemTime->wMinute = static_cast<WORD>(inDay / 600000000ull % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / 10000000ull % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay / 10000ull % 1000);
    return TRUE;
}

HRESULT WINAPI CLSIDFromString(LPCWSTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    // {8-4-4-4-12}
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') {
        return CO_E_CLASSSTRING;
    }
    std::uint8_t bytes[16];
    int byte = 0;
    std::size_t at = 1;
    for (int group = 0; group < 5; ++group) {
        if (group > 0) {
            if (text[at] != L'-') {
                return CO_E_CLASSSTRING;
            }
            ++at;
        }
        for (int i = 0; i < kGroups[group]; i += 2) {
            const int high = HexDigit(text[at]);
            const int low = HexDigit(text[at + 1]);
            if (high < 0 || low < 0) {
                return CO_E_CLASSSTRING;
            }
            bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
            at += 2;
        }
    }
    GUID guid;
    guid.Data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
                 (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    *clsid = guid;
    return S_OK;
}
}
