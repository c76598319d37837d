#pragma once
// Device installation: the removal of a device of a device information set.
#include <setupapi.h>

extern "C" {
// Removes the device's node (an audio endpoint's node takes its endpoint with it)
// and its driver key. Flags must be 0; no reboot is ever needed.
NIVRA_WINAPI BOOL WINAPI DiUninstallDevice(HWND parent, HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags,
                                           BOOL* needReboot);
}
