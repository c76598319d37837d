#pragma once
// I/O controls of device interfaces, and cancellation and completion of outstanding
// I/O requests.
#include <windows.h>

extern "C" {
// Sends the I/O control to the file's driver. A synchronous handle waits for it; an
// overlapped one needs an OVERLAPPED, whose event is reset and set once the request
// completes: TRUE when it completed at once, otherwise FALSE with ERROR_IO_PENDING
// and GetOverlappedResult gives the result. The driver's error, or
// ERROR_OPERATION_ABORTED when cancelled, is the last error of a failure; output
// bytes beyond outBufferSize are never written.
NIVRA_WINAPI BOOL WINAPI DeviceIoControl(HANDLE file, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                         LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                         LPOVERLAPPED overlapped);
// Cancels the given request of the handle, or all of them when overlapped is null,
// whichever thread issued them. FALSE with ERROR_NOT_FOUND when nothing was
// outstanding.
NIVRA_WINAPI BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
// The result of an overlapped request; with wait TRUE it blocks until the request
// has completed. FALSE with ERROR_IO_INCOMPLETE (not waiting, still running),
// ERROR_OPERATION_ABORTED (cancelled) or the request's own error.
NIVRA_WINAPI BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                             BOOL wait);
}
