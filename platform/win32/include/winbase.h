#pragma once
// System message texts of Win32 errors and HRESULTs.
#include <windows.h>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

extern "C" {
// Only FORMAT_MESSAGE_FROM_SYSTEM is served, without an allocated buffer. The text
// ends with "\r\n" as on Windows. A code without a text gives 0 with
// ERROR_MR_MID_NOT_FOUND; a buffer too small gives 0 with ERROR_INSUFFICIENT_BUFFER.
NIVRA_WINAPI DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                         LPSTR buffer, DWORD size, void* arguments);
NIVRA_WINAPI DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                         LPWSTR buffer, DWORD size, void* arguments);
}
