#pragma once
// Stand-in for the Windows SDK's base header on this machine. Types keep their
// Windows widths (DWORD, LONG and ULONG are 32-bit, HRESULT is int32_t); WCHAR is
// wchar_t, which holds code points here.
//
// Threads: every call may be made on any thread; the last error is per thread.
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include <winerror.h>

#define NIVRA_WINAPI __attribute__((visibility("default")))
#define WINAPI

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = wchar_t;
using CHAR = char;
using HANDLE = void*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using PWSTR = wchar_t*;
using PZZWSTR = wchar_t*;
using PCWSTR = const wchar_t*;
using LPBOOL = BOOL*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using PULONG = ULONG*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using HMODULE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

extern "C" {
NIVRA_WINAPI DWORD WINAPI GetLastError();
NIVRA_WINAPI void WINAPI SetLastError(DWORD error);
// The pseudo handle of the calling process.
NIVRA_WINAPI HANDLE WINAPI GetCurrentProcess();
NIVRA_WINAPI DWORD WINAPI GetCurrentThreadId();
NIVRA_WINAPI DWORD WINAPI GetCurrentProcessId();
}

#include <guiddef.h>
#include <minwinbase.h>
#include <handleapi.h>
#include <synchapi.h>
#include <fileapi.h>
#include <ioapiset.h>
#include <winbase.h>
#include <stringapiset.h>
#include <profileapi.h>
#include <processthreadsapi.h>
