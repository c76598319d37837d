#pragma once
// The machine's questions answered from the registry, the process list, the event
// logs, the display configuration, the shell and the service control manager.
// Every handle is opened and closed within the call that needs it.
//
// Threads: JavaScript thread; no shared state, no lock.
#include "ISystemInfoService.h"

#include <windows.h>

#include <winnt.h>
#include <winreg.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Nivra::NativeUtils {

// The screen edge of the taskbar.
enum class TaskbarPosition : std::int32_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// "top", "bottom", "left", "right"; "Unknown" for other values.
std::string TaskbarPositionToString(TaskbarPosition position);

class SystemInfoService : public ISystemInfoService {
public:
    NativeUtilsErr GetSystemEventInfo(std::vector<std::string>& events) override;
    NativeUtilsErr GetApplicationInfo(ApplicationInfo& info) override;
    NativeUtilsErr GetHardwareInfo(HardwareInfo& info) override;
    NativeUtilsErr CollectCrashReportData(const std::wstring& folder) override;
    NativeUtilsErr GetServiceStatus(const std::wstring& serviceName, std::int32_t& status) override;

    // false: all users (HKLM), true: the current user (HKCU).
    static bool GetAllInstalledApps(bool currentUser, std::vector<std::string>& apps);
    static void GetCurrentRunningApplications(std::vector<std::string>& apps);
    static bool GetAppSpecificDefaultDevices(std::vector<AppDefaultDevices>& apps);
    static std::string RegValueToApplicationName(const std::wstring& value);
    // The value as UTF-16 of (bytes ÷ 2) characters, its stored NUL included.
    static std::string QueryRegistryString(HKEY key, const std::wstring& valueName);
    static std::string ExtractDeviceId(const std::string& value);

    // Reads the log newest first; false only when it cannot be opened.
    static bool GetSystemEventEntry(const std::wstring& logName, const std::wstring& source, DWORD threshold,
                                    std::vector<std::string>& events);
    static bool FetchCrashInfoFromSystemInfo(const std::wstring& source, std::vector<std::string>& events);
    // A record's insertion strings, bounded by its length, and whether one of them
    // mentions the source.
    static std::pair<bool, std::vector<std::wstring>> GetEventLogData(const EVENTLOGRECORD* record,
                                                                      const std::wstring& source,
                                                                      const std::wstring& lowerSource);
    static std::string FormatEventLogEntry(const std::wstring& logName, const EVENTLOGRECORD* record,
                                           const std::vector<std::wstring>& strings);
    static bool SaveCrashInfo(const std::wstring& path, const std::vector<std::string>& entries);

    static bool GetActiveDisplays(HardwareInfo& info);
    static std::string GetMonitorID(const std::string& devicePath);
    static std::string GetMonitorHardwareId(const std::string& devicePath);

private:
    // One walk over the records of one read; true ends the whole reading.
    using RecordWalker = std::function<bool(const BYTE* records, DWORD bytes)>;
    static bool ReadEventLog(const std::wstring& logName, const char* reader, const RecordWalker& walk);
};

}  // namespace Nivra::NativeUtils
