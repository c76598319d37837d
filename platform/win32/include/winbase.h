#pragma once
// System message texts of Win32 errors and HRESULTs.
#include <windows.h>

using HLOCAL = PVOID;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

extern "C" {
// Fixed memory only; null with ERROR_NOT_ENOUGH_MEMORY when none is left.
NIVRA_WINAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Frees memory of LocalAlloc and the security descriptors of sddl.h. Null on
// success; the memory back on failure, with ERROR_INVALID_HANDLE.
NIVRA_WINAPI HLOCAL WINAPI LocalFree(HLOCAL memory);
// Only FORMAT_MESSAGE_FROM_SYSTEM is served; with FORMAT_MESSAGE_ALLOCATE_BUFFER
// the buffer argument is the address of a pointer that receives memory of
// LocalAlloc, otherwise the caller's buffer of `size` characters. The text
// ends with "\r\n" as on Windows. A code without a text gives 0 with
// ERROR_MR_MID_NOT_FOUND; a buffer too small gives 0 with ERROR_INSUFFICIENT_BUFFER.
NIVRA_WINAPI DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                         LPSTR buffer, DWORD size, void* arguments);
NIVRA_WINAPI DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                         LPWSTR buffer, DWORD size, void* arguments);
}
