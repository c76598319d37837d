#pragma once
// Stand-in for the Windows SDK's base header on this machine. Types keep their
// Windows widths (DWORD, LONG and ULONG are 32-bit, HRESULT is int32_t); WCHAR is
// wchar_t, which holds code points here.
#include <cstdint>
#include <cwchar>

#define NIVRA_WINAPI __attribute__((visibility("default")))
#define WINAPI

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using HRESULT = std::int32_t;
using WCHAR = wchar_t;
using CHAR = char;
using HANDLE = void*;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPBOOL = BOOL*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

extern "C" {
NIVRA_WINAPI DWORD WINAPI GetLastError();
NIVRA_WINAPI void WINAPI SetLastError(DWORD error);
// The pseudo handle of the calling process.
NIVRA_WINAPI HANDLE WINAPI GetCurrentProcess();
NIVRA_WINAPI DWORD WINAPI GetCurrentThreadId();
}

#include <stringapiset.h>
