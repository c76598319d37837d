#pragma once
// Events and waits. An auto-reset event releases one wait per signal and is reset
// by it; a manual-reset event stays signalled until ResetEvent.
//
// Threads: any call on any thread. Waits block the calling thread only.
#include <windows.h>

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr DWORD CREATE_EVENT_MANUAL_RESET = 0x1;
constexpr DWORD CREATE_EVENT_INITIAL_SET = 0x2;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;

extern "C" {
// Only CreateEventW serves named events: the others give null with
// ERROR_NOT_SUPPORTED for a name. A name that exists opens that event (its state
// and security stay as they are) with ERROR_ALREADY_EXISTS; an event lives while
// a handle to it is open, and keeps the DACL of the descriptor it was made with.
NIVRA_WINAPI HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                          DWORD desiredAccess);
NIVRA_WINAPI HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                          DWORD desiredAccess);
NIVRA_WINAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                        LPCWSTR name);
NIVRA_WINAPI BOOL WINAPI SetEvent(HANDLE event);
NIVRA_WINAPI BOOL WINAPI ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a
// handle that is not an event.
NIVRA_WINAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
NIVRA_WINAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                 DWORD milliseconds);
NIVRA_WINAPI void WINAPI Sleep(DWORD milliseconds);
}
