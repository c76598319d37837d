#pragma once
// Stand-in for the Multimedia Class Scheduler Service calls. Nothing is
// registered: every valid call reports success and hands out a handle of its own,
// unless a test makes the registration fail (sim::FailApi).
#include <windows.h>

extern "C" {
// Null with the last error set on failure; ERROR_INVALID_PARAMETER when the task
// name or the index pointer is missing. On success the index receives the task's
// number when it held 0, as the service does on a first registration.
NIVRA_WINAPI HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
// FALSE with ERROR_INVALID_HANDLE for a null handle, TRUE otherwise.
NIVRA_WINAPI BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
}
