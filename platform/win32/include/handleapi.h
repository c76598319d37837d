#pragma once
// Handles of the simulated machine: events and opened files. Handle values are
// small numbers that are used again once closed, as on Windows, so a handle kept
// after its close may name another object.
#include <windows.h>

extern "C" {
// FALSE with ERROR_INVALID_HANDLE for a value that names no open object.
NIVRA_WINAPI BOOL WINAPI CloseHandle(HANDLE object);
}
