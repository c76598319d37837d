#pragma once
// Stand-in for the registry: the HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER trees of
// the simulated machine, with typed values. Key and value names compare without
// regard to ASCII case; subkeys enumerate in that order. String data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) is stored as UTF-16 code units, two bytes each, as
// on Windows, so byte counts are those a Windows caller sees.
//
// Calls answer an LSTATUS (a Win32 error code); a failure made with sim::FailApi
// under the call's name answers the error given there.
//
// Threads: any call on any thread; an open key may be used from several threads.
#include <windows.h>
#include <timezoneapi.h>

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
constexpr std::uint32_t ERROR_UNSUPPORTED_TYPE = 1630;



extern "C" {
// ERROR_FILE_NOT_FOUND for a missing key; the handle is set only on success.
NIVRA_WINAPI LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Opens the key, making it and the keys above it when missing.
NIVRA_WINAPI LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                            DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES attributes,
                                            PHKEY result, LPDWORD disposition);
NIVRA_WINAPI LSTATUS WINAPI RegCloseKey(HKEY key);
// Counts and longest lengths (names in characters without the NUL, data in bytes).
NIVRA_WINAPI LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                             LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                             LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                             LPDWORD securityDescriptor, FILETIME* lastWriteTime);
// nameLength: in, the room in characters with the NUL; out, the name's length.
// ERROR_MORE_DATA when the name does not fit, ERROR_NO_MORE_ITEMS past the last.
NIVRA_WINAPI LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                          LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWriteTime);
// An empty or null name is the key's default value. Without data only the type and
// size are answered; data too small gives ERROR_MORE_DATA with the size needed.
NIVRA_WINAPI LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                             LPBYTE data, LPDWORD dataSize);
// Reads a value of the key or of its subkey, restricted to the types the RRF_RT_
// flags allow (ERROR_UNSUPPORTED_TYPE otherwise). String data is NUL-terminated.
NIVRA_WINAPI LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                                         PVOID data, LPDWORD dataSize);
// Needs KEY_SET_VALUE on the handle (ERROR_ACCESS_DENIED otherwise).
NIVRA_WINAPI LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                           const BYTE* data, DWORD dataSize);
// Deletes a key without subkeys.
NIVRA_WINAPI LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
}
