#pragma once
// Processes of the simulated machine: the calling process and the processes the
// world lists (see sim/System.h and sim/Processes.h). A process the world marks
// protected cannot be opened (ERROR_ACCESS_DENIED). Process handles are closed with
// CloseHandle.
#include <windows.h>

constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
// The Win32 form of the image path ("C:\...\App.exe"), or the native one.
constexpr DWORD PROCESS_NAME_WIN32 = 0x0;
constexpr DWORD PROCESS_NAME_NATIVE = 0x1;

extern "C" {
// ERROR_INVALID_PARAMETER for a process the machine does not run.
NIVRA_WINAPI HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// size: in, the room in characters with the NUL; out, the path's length. The
// calling process's path is its real one. ERROR_INSUFFICIENT_BUFFER when it does
// not fit (declared by winbase.h on Windows).
NIVRA_WINAPI BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size);
}
