#pragma once
// Files of the simulated machine: only device interfaces can be opened (see
// sim/DeviceInterfaces.h); reads and writes are those of the virtual audio device
// (see sim/Audio.h), other drivers answer ERROR_INVALID_FUNCTION.
//
// Threads: any call on any thread. A read on a synchronous handle blocks until the
// device has audio or the request is cancelled; a write on an overlapped handle may
// complete later, on the machine's I/O thread, which then sets the request's event.
#include <windows.h>

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

extern "C" {
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for a path that names no present
// device interface.
NIVRA_WINAPI HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                       LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                       DWORD flagsAndAttributes, HANDLE templateFile);
// The same with a narrow (UTF-8) path.
NIVRA_WINAPI HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                       LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                       DWORD flagsAndAttributes, HANDLE templateFile);
NIVRA_WINAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                  LPOVERLAPPED overlapped);
NIVRA_WINAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                   LPOVERLAPPED overlapped);
}
