#pragma once
// Control of the simulated machine's system surfaces for tests: services,
// displays and the taskbar, the shell's notification state, power, performance
// figures, running processes, the module loader and named events. What a test
// does not set is the real machine's where Linux can answer (architecture,
// processor and memory use, power supply) and empty otherwise.
//
// The world file's system sections (beside those of sim/Audio.h):
//   { "registry": { "HKLM\\SOFTWARE\\...": { "Name": "text" | 42
//                                          | { "type": "sz" | "expand_sz" | "multi_sz" | "dword" | "binary",
//                                              "value": ... }, "": "default value" } },
//     "eventLogs": { "Application": [ { "source": "Nivra", "type": "error" | "warning" | "information"
//                                        | "success" | "auditSuccess" | "auditFailure",
//                                       "eventId": 1000, "category": 0, "time": 1709629625 | "ageSeconds": 60,
//                                       "strings": ["..."], "claimedStrings": 3 } ] },   (oldest first)
//     "services": { "Audiosrv": "running" | "stopped" | "startPending" | ... | 9 },
//     "displays": [ { "name": "Desk Monitor 27", "devicePath": "\\\\?\\DISPLAY#DSK4321#...", "width": 3840,
//                     "height": 2160 } ],
//     "taskbar": { "left": 0, "top": 1040, "right": 1920, "bottom": 1080 },
//     "notificationState": 5,
//     "power": { "acLine": 1, "batteryPercent": 80, "batterySaver": 0, "batteryFlag": 0,
//                "overlay": "{ded574b5-45a0-4f42-8737-46345c09c238}", "overlayError": 5 },
//     "cpu": { "percent": 12.5 },
//     "memory": { "load": 40, "totalPhys": 17179869184, "availPhys": ..., "totalPageFile": ...,
//                 "availPageFile": ..., "totalVirtual": ..., "availVirtual": ... },
//     "nativeMachine": "x64" | "arm64" | 332,
//     "runningProcesses": [ { "pid": 100, "image": "C:\\...\\app.exe", "protected": false,
//                             "commandLine": "\"C:\\...\\app.exe\" --flag" } ],
//     "modules": { "removed": ["powrprof.dll", "kernel32.dll!IsWow64Process2"] } }
//
// Threads: any call on any thread.
#include <windows.h>
#include <shellapi.h>
#include <sysinfoapi.h>
#include <windef.h>
#include <wow64apiset.h>

#include <optional>
#include <string>
#include <vector>

namespace sim {

// Services: a state 1 to 7 (SERVICE_STOPPED ... SERVICE_PAUSED), or any other
// number, as a broken service manager may answer.
NIVRA_WINAPI void SetServiceState(const std::wstring& name, DWORD state);
NIVRA_WINAPI void RemoveService(const std::wstring& name);
NIVRA_WINAPI std::size_t OpenServiceHandles();

struct Display {
    std::wstring friendlyName;
    std::wstring devicePath;
    UINT32 width = 1920;
    UINT32 height = 1080;
};
// The active displays in path order; the first is the primary screen.
NIVRA_WINAPI void SetDisplays(const std::vector<Display>& displays);
// The taskbar's rectangle; none: the machine has no taskbar.
NIVRA_WINAPI void SetTaskbar(std::optional<RECT> rectangle);
// The shell's notification state; a negative HRESULT makes the query fail.
NIVRA_WINAPI void SetNotificationState(int stateOrFailure);

struct PowerStatus {
    BYTE acLineStatus = 1;
    BYTE batteryFlag = 128;
    BYTE batteryLifePercent = 255;
    BYTE systemStatusFlag = 0;
};
// None: the real power supply's status.
NIVRA_WINAPI void SetPowerStatus(std::optional<PowerStatus> status);
// The effective overlay scheme, or a failure code of the query.
NIVRA_WINAPI void SetOverlayScheme(const GUID& scheme);
NIVRA_WINAPI void FailOverlayScheme(DWORD error);
// Calls every suspend/resume registration with the power-broadcast type on the
// machine's power thread and returns once they have run.
NIVRA_WINAPI void BroadcastPowerEvent(ULONG type);
// The next registration is called with this type before RegisterSuspendResume-
// Notification returns, as a broadcast that arrives at that moment would be.
NIVRA_WINAPI void BroadcastOnNextRegistration(ULONG type);
NIVRA_WINAPI std::size_t SuspendResumeRegistrations();

// None: the real machine's figure.
NIVRA_WINAPI void SetProcessorUse(std::optional<double> percent);
NIVRA_WINAPI void SetMemoryStatus(std::optional<MEMORYSTATUSEX> status);
// None: the real machine's native architecture.
NIVRA_WINAPI void SetNativeMachine(std::optional<USHORT> machine);
NIVRA_WINAPI std::size_t OpenPdhQueries();

struct RunningProcess {
    DWORD pid = 0;
    std::wstring image;
    // Cannot be opened, as system processes cannot.
    bool isProtected = false;
    // What WMI's Win32_Process reports; none when empty.
    std::wstring commandLine{};
};
NIVRA_WINAPI void SetRunningProcesses(const std::vector<RunningProcess>& processes);

// Takes a function out of a module's table, or the whole module.
NIVRA_WINAPI void RemoveModuleFunction(const std::string& module, const std::string& function);
NIVRA_WINAPI void RemoveModule(const std::string& module);
// Loads not yet freed.
NIVRA_WINAPI std::size_t LoadedModules();

// The access mask that a named event's DACL allows a well-known SID ("BU", ...);
// none when the event does not exist, has no descriptor or no entry for the SID.
NIVRA_WINAPI std::optional<DWORD> NamedEventAccess(const std::wstring& name, const std::wstring& sid);
// Security descriptors converted and not yet freed.
NIVRA_WINAPI std::size_t LiveSecurityDescriptors();

// Puts every surface above back to its empty or real state (the world's reset).
NIVRA_WINAPI void ResetSystem();

}  // namespace sim
