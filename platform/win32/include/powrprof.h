#pragma once
// Power status and the power-scheme overlay of the simulated machine. The status
// is the real power supply's (from /sys/class/power_supply: AC line, battery
// percentage; a machine without one is on AC with an unknown battery) unless the
// world sets it. PowerGetEffectiveOverlayScheme is exported by "powrprof.dll"
// and reached through GetProcAddress, as on Windows (declared by winbase.h and
// powersetting.h there).
#include <windows.h>

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;

using PowerGetEffectiveOverlaySchemeFn = DWORD (*)(GUID* overlaySchemeGuid);

extern "C" {
NIVRA_WINAPI BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);
}
