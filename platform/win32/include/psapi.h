#pragma once
// Stand-in for the process status calls. Emptying the working set hands the
// allocator's free memory back to the system; only the current process is served.
#include <windows.h>

extern "C" {
// Fails with ERROR_INVALID_HANDLE for any handle but GetCurrentProcess().
NIVRA_WINAPI BOOL WINAPI K32EmptyWorkingSet(HANDLE process);
// The ids of the calling process and of the world's running processes, as many as
// fit; bytesReturned is what was written.
NIVRA_WINAPI BOOL WINAPI K32EnumProcesses(DWORD* processIds, DWORD size, DWORD* bytesReturned);
}
