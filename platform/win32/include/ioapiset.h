#pragma once
// Cancellation and completion of outstanding I/O requests.
#include <windows.h>

extern "C" {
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
