#pragma once
// Processes of the simulated machine: opening one by id and reading its image
// path. The machine's processes are those of the world (see sim/Processes.h).
#include <windows.h>

constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
// The Win32 form of the image path ("C:\...\App.exe"), or the native one.
constexpr DWORD PROCESS_NAME_WIN32 = 0x0;
constexpr DWORD PROCESS_NAME_NATIVE = 0x1;

extern "C" {
// ERROR_INVALID_PARAMETER for an unknown id, ERROR_ACCESS_DENIED for a protected
// process.
NIVRA_WINAPI HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// size is in characters, in and out (out without the terminating NUL); a buffer
// too small gives ERROR_INSUFFICIENT_BUFFER.
NIVRA_WINAPI BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size);
}
