#pragma once
// User calls of the simulated machine: screen metrics, display configuration and
// suspend/resume notifications.
//
// Threads: any call on any thread. Suspend/resume callbacks run on the machine's
// power thread, one broadcast at a time (sim::BroadcastPowerEvent).
#include <windows.h>
#include <windef.h>
#include <wingdi.h>

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr UINT32 QDC_ALL_PATHS = 0x00000001;
constexpr UINT32 QDC_ONLY_ACTIVE_PATHS = 0x00000002;
constexpr UINT32 QDC_VIRTUAL_MODE_AWARE = 0x00000010;

constexpr ULONG PBT_APMQUERYSUSPEND = 0x0000;
constexpr ULONG PBT_APMSUSPEND = 0x0004;
constexpr ULONG PBT_APMSTANDBY = 0x0005;
constexpr ULONG PBT_APMRESUMECRITICAL = 0x0006;
constexpr ULONG PBT_APMRESUMESUSPEND = 0x0007;
constexpr ULONG PBT_APMRESUMESTANDBY = 0x0008;
constexpr ULONG PBT_APMPOWERSTATUSCHANGE = 0x000A;
constexpr ULONG PBT_APMRESUMEAUTOMATIC = 0x0012;

constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x0;
constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 0x1;
constexpr DWORD DEVICE_NOTIFY_CALLBACK = 0x2;

using HPOWERNOTIFY = PVOID;
using PHPOWERNOTIFY = HPOWERNOTIFY*;

// The callback registration of DEVICE_NOTIFY_CALLBACK (powrprof.h on Windows).
using PDEVICE_NOTIFY_CALLBACK_ROUTINE = ULONG (*)(PVOID context, ULONG type, PVOID setting);
struct DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS {
    PDEVICE_NOTIFY_CALLBACK_ROUTINE Callback;
    PVOID Context;
};
using PDEVICE_NOTIFY_SUBSCRIBE_PARAMETERS = DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS*;

extern "C" {
// The primary screen's size in pixels; 0 for other indices.
NIVRA_WINAPI int WINAPI GetSystemMetrics(int index);

// Counts of the active paths and of their modes (one source and one target mode
// per display). ERROR_INVALID_PARAMETER without QDC_ONLY_ACTIVE_PATHS or
// QDC_ALL_PATHS.
NIVRA_WINAPI LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* pathCount, UINT32* modeCount);
// ERROR_INSUFFICIENT_BUFFER when the arrays are smaller than the counts.
NIVRA_WINAPI LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* pathCount, DISPLAYCONFIG_PATH_INFO* paths,
                                            UINT32* modeCount, DISPLAYCONFIG_MODE_INFO* modes,
                                            DISPLAYCONFIG_TOPOLOGY_ID* topology);
// Serves the target-name request (ERROR_INVALID_PARAMETER for a wrong size or an
// unknown adapter and target).
NIVRA_WINAPI LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* request);

// Only DEVICE_NOTIFY_CALLBACK with a DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS recipient
// is served; the parameters are copied. Null with ERROR_INVALID_PARAMETER otherwise.
NIVRA_WINAPI HPOWERNOTIFY WINAPI RegisterSuspendResumeNotification(HANDLE recipient, DWORD flags);
// Once it returns, the registration's callback is not running and is not called
// again (unless it is called on the power thread itself, from inside a callback).
NIVRA_WINAPI BOOL WINAPI UnregisterSuspendResumeNotification(HPOWERNOTIFY handle);
}
