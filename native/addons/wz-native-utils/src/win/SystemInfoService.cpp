#include "win/SystemInfoService.h"

#include "Asserts/Asserts.h"
#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "StringHelpers.h"
#include "win/ScopedHandles.h"

#include <processthreadsapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <timezoneapi.h>
#include <winsvc.h>
#include <winuser.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace Nivra::NativeUtils {

using Win::OpenRegKey;
using Win::ScopedRegKey;

namespace {

const std::map<TaskbarPosition, std::string> kTaskbarTexts{
    {TaskbarPosition::Top, "top"},
    {TaskbarPosition::Bottom, "bottom"},
    {TaskbarPosition::Left, "left"},
    {TaskbarPosition::Right, "right"},
};

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kDefaultEndpointKey[] = L"Software\\Microsoft\\Multimedia\\Audio\\DefaultEndpoint";
constexpr wchar_t kDisplayEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY";
constexpr wchar_t kProduct[] = L"Nivra";
constexpr std::size_t kMaxCrashEntries = 6;

// UTF-16 code units as the registry and the event log store them, to UTF-8.
std::string Utf16ToUtf8(const char16_t* units, std::size_t count) {
    return Utils::WideToUtf8(Utils::Utf16ToWString(std::u16string(units, count)));
}

std::size_t Utf16Length(const char16_t* units, std::size_t room) {
    std::size_t length = 0;
    while (length < room && units[length] != u'\0') {
        ++length;
    }
    return length;
}

// A REG_SZ value through RegGetValueW into 512 bytes; empty on failure.
bool ReadDisplayString(HKEY key, const wchar_t* name, std::string& text) {
    char16_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return false;
    }
    text = Utf16ToUtf8(buffer, Utf16Length(buffer, size / sizeof(char16_t)));
    return true;
}

const char* EventTypeToString(WORD type) {
    switch (type) {
        case EVENTLOG_SUCCESS: return "Success";
        case EVENTLOG_ERROR_TYPE: return "Error";
        case EVENTLOG_WARNING_TYPE: return "Warning";
        case EVENTLOG_INFORMATION_TYPE: return "Information";
        case EVENTLOG_AUDIT_SUCCESS: return "Audit Success";
        case EVENTLOG_AUDIT_FAILURE: return "Audit Failure";
        default: return "Unknown";
    }
}

// The end of a record's variable part: its last DWORD repeats the length.
std::size_t RecordEnd(const EVENTLOGRECORD* record) {
    return record->Length >= sizeof(EVENTLOGRECORD) + sizeof(DWORD) ? record->Length - sizeof(DWORD)
                                                                     : sizeof(EVENTLOGRECORD);
}

// The wide string at `offset` of the record, cut at the record's end when its NUL
// is missing; false when the offset is outside the record.
bool RecordString(const EVENTLOGRECORD* record, std::size_t offset, std::wstring& text, std::size_t& next) {
    const std::size_t end = RecordEnd(record);
    if (offset < sizeof(EVENTLOGRECORD) || offset + sizeof(char16_t) > end) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(record);
    const std::size_t room = (end - offset) / sizeof(char16_t);
    std::u16string units(room, u'\0');
    std::memcpy(units.data(), bytes + offset, room * sizeof(char16_t));
    const std::size_t length = Utf16Length(units.data(), room);
    text = Utils::Utf16ToWString(units.substr(0, length));
    next = offset + (length + 1) * sizeof(char16_t);
    return true;
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Seconds since 1970 as the local calendar time "d/m/yyyy h:m:s".
bool LocalTimeText(DWORD seconds, std::string& text) {
    const std::uint64_t units = (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull;
    const FILETIME utc{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
    FILETIME local;
    SYSTEMTIME time;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) {
        return false;
    }
    text = fmt::format("{}/{}/{} {}:{}:{}", time.wDay, time.wMonth, time.wYear, time.wHour, time.wMinute,
                       time.wSecond);
    return true;
}

}  // namespace

std::string TaskbarPositionToString(TaskbarPosition position) {
    auto it = kTaskbarTexts.find(position);
    return it == kTaskbarTexts.end() ? "Unknown" : it->second;
}

std::shared_ptr<ISystemInfoService> CreateSystemInfoService() { return std::make_shared<SystemInfoService>(); }

// ---- Applications and audio defaults ----

NativeUtilsErr SystemInfoService::GetApplicationInfo(ApplicationInfo& info) {
    if (!GetAllInstalledApps(false, info.installedAppsForAllUsers)) {
        NIVRA_LOG_ERROR("SystemInfoService::GetSystemInfo: Failed to get installed applications for all users");
        return NativeUtilsErr::InternalError;
    }
    if (!GetAllInstalledApps(true, info.installedApps)) {
        NIVRA_LOG_ERROR("SystemInfoService::GetSystemInfo: Failed to get installed applications for current user");
        return NativeUtilsErr::InternalError;
    }
    GetCurrentRunningApplications(info.runnableApps);
    GetAppSpecificDefaultDevices(info.appsDefaultDevices);
    return NativeUtilsErr::NoError;
}

bool SystemInfoService::GetAllInstalledApps(bool currentUser, std::vector<std::string>& apps) {
    const ScopedRegKey uninstall = OpenRegKey(currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kUninstallKey);
    if (!uninstall) {
        if (currentUser) {
            NIVRA_LOG_ERROR("SystemInfoService::GetAllInstalledApps: Failed to open system registry for current user");
        } else {
            NIVRA_LOG_ERROR("SystemInfoService::GetAllInstalledApps: Failed to open system registry");
        }
        return false;
    }
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(uninstall.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("SystemInfoService::GetAllInstalledApps: Failed to get registry key");
        return false;
    }
    for (DWORD index = 0; index < subkeys; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(uninstall.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            continue;
        }
        const ScopedRegKey app = OpenRegKey(uninstall.get(), name);
        if (!app) {
            continue;
        }
        std::string entry;
        if (!ReadDisplayString(app.get(), L"DisplayName", entry)) {
            NIVRA_LOG_DEBUG("SystemInfoService::GetAllInstalledApps: Failed to get value from registry");
            continue;
        }
        std::string version;
        if (ReadDisplayString(app.get(), L"DisplayVersion", version)) {
            entry += " - " + version;
        }
        apps.push_back(std::move(entry));
    }
    return true;
}

void SystemInfoService::GetCurrentRunningApplications(std::vector<std::string>& apps) {
    const DWORD self = GetCurrentProcessId();
    DWORD ids[1024] = {};
    DWORD bytes = 0;
    if (!K32EnumProcesses(ids, sizeof(ids), &bytes)) {
        return;
    }
    std::set<std::string> paths;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        const DWORD id = ids[i];
        if (id == 0 || id == self) {
            continue;
        }
        const Win::ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
        if (!process) {
            NIVRA_LOG_DEBUG("SystemInfoService::GetCurrentRunningApplications: Failed to get process info, "
                            "processId: {}",
                            id);
            continue;
        }
        wchar_t image[260] = {};
        DWORD length = 260;
        std::string path;
        if (QueryFullProcessImageNameW(process.get(), 0, image, &length)) {
            path = Utils::WideToUtf8(std::wstring(image, length));
        }
        if (!path.empty()) {
            paths.insert(path);
        }
    }
    apps.insert(apps.end(), paths.begin(), paths.end());
}

bool SystemInfoService::GetAppSpecificDefaultDevices(std::vector<AppDefaultDevices>& apps) {
    const ScopedRegKey endpoints = OpenRegKey(HKEY_CURRENT_USER, kDefaultEndpointKey);
    if (!endpoints) {
        NIVRA_LOG_ERROR("SystemInfoService::GetAppSpecificDefaultDevices: Failed to open registry");
        return false;
    }
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(endpoints.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("SystemInfoService::GetAppSpecificDefaultDevices: Failed to get info key from registry");
        return false;
    }
    for (DWORD index = 0; index < subkeys; ++index) {
        wchar_t name[260] = {};
        DWORD length = 260;
        if (RegEnumKeyExW(endpoints.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            NIVRA_LOG_WARN("SystemInfoService::GetAppSpecificDefaultDevices: Failed to get subkey from registry");
            continue;
        }
        const ScopedRegKey app = OpenRegKey(endpoints.get(), name);
        if (!app) {
            NIVRA_LOG_WARN("SystemInfoService::GetAppSpecificDefaultDevices: Failed to open registry");
            continue;
        }
        char16_t value[130] = {};
        DWORD size = sizeof(value);
        if (RegQueryValueExW(app.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS) {
            NIVRA_LOG_WARN("SystemInfoService::GetAppSpecificDefaultDevices: Failed to fetch value from registry");
            continue;
        }
        AppDefaultDevices devices;
        devices.name = RegValueToApplicationName(
            Utils::Utf16ToWString(std::u16string(value, Utf16Length(value, size / sizeof(char16_t)))));
        for (const wchar_t* valueName : {L"000_000", L"000_001", L"001_000", L"001_001"}) {
            const std::string text = QueryRegistryString(app.get(), valueName);
            if (!text.empty()) {
                devices.deviceIDs.push_back(ExtractDeviceId(text));
            }
        }
        apps.push_back(std::move(devices));
    }
    return true;
}

std::string SystemInfoService::RegValueToApplicationName(const std::wstring& value) {
    if (value.empty()) {
        return {};
    }
    try {
        const auto slash = value.rfind(L'\\');
        return Utils::WideToUtf8(slash == std::wstring::npos ? value : value.substr(slash + 1));
    } catch (const std::exception& e) {
        NIVRA_LOG_WARN("SystemInfoService::RegValueToApplicationName: Failed to get application name, error: {}",
                       e.what());
        return {};
    }
}

std::string SystemInfoService::QueryRegistryString(HKEY key, const std::wstring& valueName) {
    char16_t buffer[260] = {};
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return Utf16ToUtf8(buffer, size / sizeof(char16_t));
}

std::string SystemInfoService::ExtractDeviceId(const std::string& value) {
    const auto parts = Utils::SplitString(value, '#');
    return parts.size() >= 4 ? parts[2] : std::string();
}

// ---- Event logs and crash data ----

bool SystemInfoService::ReadEventLog(const std::wstring& logName, const char* reader, const RecordWalker& walk) {
    const Win::ScopedEventLog log(OpenEventLogW(nullptr, logName.c_str()));
    if (!log) {
        NIVRA_LOG_ERROR("SystemInfoService::{}: Failed to open the event log, error: {}", reader, GetLastError());
        return false;
    }
    std::vector<BYTE> buffer(16384, 0);
    for (;;) {
        DWORD read = 0;
        DWORD needed = 0;
        if (!ReadEventLogW(log.get(), EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &read, &needed)) {
            const DWORD error = GetLastError();
            if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
                buffer.resize(needed, 0);
                continue;
            }
            if (error == ERROR_HANDLE_EOF) {
                NIVRA_LOG_WARN("SystemInfoService::{}: Failed to execute the query. error: {}", reader, error);
            } else {
                NIVRA_LOG_WARN("SystemInfoService::{}: Failed to execute the query.", reader);
            }
            break;
        }
        if (read == 0 || walk(buffer.data(), read)) {
            break;
        }
    }
    return true;
}

namespace {

// Calls `take` for each record of the bytes read that lies wholly inside them,
// until it answers true. A length too short to move on ends the walk, so damaged
// bytes cannot hold it in place.
template <typename Take>
bool WalkRecords(const BYTE* records, DWORD bytes, Take&& take) {
    DWORD offset = 0;
    while (offset + sizeof(EVENTLOGRECORD) <= bytes) {
        const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(records + offset);
        if (record->Length < sizeof(EVENTLOGRECORD)) {
            return false;
        }
        const bool inside = record->Length <= bytes - offset;
        if (take(record, inside)) {
            return true;
        }
        if (!inside) {
            return false;
        }
        offset += record->Length;
    }
    return false;
}

}  // namespace

bool SystemInfoService::GetSystemEventEntry(const std::wstring& logName, const std::wstring& source,
                                            DWORD threshold, std::vector<std::string>& events) {
    const std::wstring lowerSource = Utils::WstringToLower(source);
    return ReadEventLog(logName, "GetSystemEventEntry", [&](const BYTE* records, DWORD bytes) {
        return WalkRecords(records, bytes, [&](const EVENTLOGRECORD* record, bool inside) {
            if (record->TimeGenerated < threshold) {
                NIVRA_LOG_DEBUG("SystemInfoService::GetSystemInfo: Processing is completed, logEvent: {}",
                                Utils::WideToUtf8(logName));
                return true;
            }
            if (!inside || (record->EventType != EVENTLOG_SUCCESS && record->EventType != EVENTLOG_WARNING_TYPE &&
                            record->EventType != EVENTLOG_INFORMATION_TYPE)) {
                return false;
            }
            const auto [match, strings] = GetEventLogData(record, source, lowerSource);
            if (match) {
                events.push_back(FormatEventLogEntry(logName, record, strings));
            }
            return false;
        });
    });
}

bool SystemInfoService::FetchCrashInfoFromSystemInfo(const std::wstring& source, std::vector<std::string>& events) {
    const std::wstring logName = L"Application";
    const std::wstring lowerSource = Utils::WstringToLower(source);
    return ReadEventLog(logName, "FetchCrashInfoFromSystemInfo", [&](const BYTE* records, DWORD bytes) {
        WalkRecords(records, bytes, [&](const EVENTLOGRECORD* record, bool inside) {
            if (events.size() >= kMaxCrashEntries) {
                return true;
            }
            if (!inside || record->EventType != EVENTLOG_ERROR_TYPE) {
                return false;
            }
            const auto [match, strings] = GetEventLogData(record, source, lowerSource);
            if (match) {
                events.push_back(FormatEventLogEntry(logName, record, strings));
            }
            return false;
        });
        if (events.size() >= kMaxCrashEntries) {
            NIVRA_LOG_DEBUG("SystemInfoService::FetchCrashInfoFromSystemInfo: Processing is completed, logEvent: {}",
                            Utils::WideToUtf8(logName));
            return true;
        }
        return false;
    });
}

std::pair<bool, std::vector<std::wstring>> SystemInfoService::GetEventLogData(const EVENTLOGRECORD* record,
                                                                              const std::wstring& source,
                                                                              const std::wstring& lowerSource) {
    std::pair<bool, std::vector<std::wstring>> result{false, {}};
    if (record == nullptr) {
        NIVRA_LOG_ERROR("SystemInfoService::GetEventLogData: Null pointer encountered.");
        return result;
    }
    std::size_t offset = record->StringOffset;
    for (WORD i = 0; i < record->NumStrings; ++i) {
        std::wstring text;
        std::size_t next = 0;
        // A string outside the record's bytes counts as missing.
        if (!RecordString(record, offset, text, next)) {
            NIVRA_LOG_DEBUG("SystemInfoService::GetEventLogData: pEventData is the null pointer.");
            break;
        }
        result.first = result.first || Contains(text, source) || Contains(text, lowerSource);
        const bool empty = text.empty();
        result.second.push_back(std::move(text));
        if (empty) {
            if (i + 1 < record->NumStrings) {
                NIVRA_LOG_DEBUG("SystemInfoService::GetEventLogData: pEventData is the null pointer.");
            }
            break;
        }
        offset = next;
    }
    return result;
}

std::string SystemInfoService::FormatEventLogEntry(const std::wstring& logName, const EVENTLOGRECORD* record,
                                                   const std::vector<std::wstring>& strings) {
    std::wstring sourceName;
    std::size_t next = 0;
    RecordString(record, sizeof(EVENTLOGRECORD), sourceName, next);
    std::string text = fmt::format("From: {}, EventId: {}, InstanceId: {}, Source: {}, EntryType: {}, ",
                                   Utils::WideToUtf8(logName), record->RecordNumber, record->EventID,
                                   Utils::WideToUtf8(sourceName), EventTypeToString(record->EventType));
    std::string time;
    if (record->TimeGenerated != 0 && LocalTimeText(record->TimeGenerated, time)) {
        text += "TimeGenerated: " + time + ", ";
    }
    std::wstring message;
    for (const auto& part : strings) {
        message += part;
    }
    text += fmt::format("Category: {}, Message: {}", record->EventCategory, Utils::WideToUtf8(message));
    return text;
}

NativeUtilsErr SystemInfoService::GetSystemEventInfo(std::vector<std::string>& events) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t since1601 = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const std::uint64_t since1970 = since1601 - 116444736000000000ull;
    const auto threshold = static_cast<DWORD>((since1970 - 6048000000000ull) / 10000000ull);
    if (!GetSystemEventEntry(L"Application", kProduct, threshold, events)) {
        NIVRA_LOG_WARN("SystemInfoService::GetSystemInfo: Failed to fetch application event data");
    }
    if (!GetSystemEventEntry(L"System", kProduct, threshold, events)) {
        NIVRA_LOG_WARN("SystemInfoService::GetSystemInfo: Failed to fetch system event data");
    }
    return NativeUtilsErr::NoError;
}

NativeUtilsErr SystemInfoService::CollectCrashReportData(const std::wstring& folder) {
    try {
        std::vector<std::string> entries;
        if (!FetchCrashInfoFromSystemInfo(kProduct, entries)) {
            NIVRA_LOG_WARN("SystemInfoService::GetSystemInfo: Failed to fetch application crash data");
        }
        const std::wstring path = (std::filesystem::path(folder) / L"nivra_error.txt").wstring();
        SaveCrashInfo(path, entries);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("SystemInfoService::CollectCrashReportData: Failed to fetch crashed files, error : {}",
                        e.what());
    }
    return NativeUtilsErr::NoError;
}

bool SystemInfoService::SaveCrashInfo(const std::wstring& path, const std::vector<std::string>& entries) {
    if (entries.empty()) {
        return true;
    }
    std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!file) {
        NIVRA_LOG_ERROR("SystemInfoService::SaveCrashInfo: Failed to open the file: {}", Utils::WideToUtf8(path));
        return false;
    }
    // One byte per character up to U+00FF, as a wide stream in the "C" locale
    // writes them; a character beyond has no such byte, and is written as its
    // UTF-8 bytes instead of failing the stream and losing the rest of the file.
    for (const auto& entry : entries) {
        std::string bytes;
        for (wchar_t c : Utils::Utf8ToWide(entry)) {
            if (static_cast<std::uint32_t>(c) <= 0xFF) {
                bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
            } else {
                bytes += Utils::WideToUtf8(std::wstring(1, c));
            }
        }
        bytes += "\r\n";
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return true;
}

// ---- Displays, taskbar and services ----

NativeUtilsErr SystemInfoService::GetHardwareInfo(HardwareInfo& info) {
    if (!GetActiveDisplays(info)) {
        NIVRA_LOG_WARN("SystemInfoService::GetHardwareInfo: Failed to get displays");
    }
    APPBARDATA bar{};
    bar.cbSize = sizeof(APPBARDATA);
    std::string text;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar) != 0) {
        if (bar.rc.bottom == GetSystemMetrics(SM_CYSCREEN)) {
            text = TaskbarPositionToString(TaskbarPosition::Bottom);
        } else if (bar.rc.top == 0) {
            text = TaskbarPositionToString(TaskbarPosition::Top);
        } else if (bar.rc.right == GetSystemMetrics(SM_CXSCREEN)) {
            text = TaskbarPositionToString(TaskbarPosition::Right);
        } else if (bar.rc.left == 0) {
            text = TaskbarPositionToString(TaskbarPosition::Left);
        }
    }
    if (text.empty()) {
        NIVRA_LOG_WARN("SystemInfoService::GetHardwareInfo: Failed to get taskbar position");
    }
    info.taskbarOrientation = text;
    return NativeUtilsErr::NoError;
}

bool SystemInfoService::GetActiveDisplays(HardwareInfo& info) {
    constexpr UINT32 kFlags = QDC_ONLY_ACTIVE_PATHS | QDC_VIRTUAL_MODE_AWARE;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    LONG result;
    do {
        UINT32 pathCount = 0;
        UINT32 modeCount = 0;
        if (GetDisplayConfigBufferSizes(kFlags, &pathCount, &modeCount) != ERROR_SUCCESS) {
            return false;
        }
        paths.resize(pathCount);
        modes.resize(modeCount);
        result = QueryDisplayConfig(kFlags, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
        paths.resize(pathCount);
        modes.resize(modeCount);
    } while (result == static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER));
    if (result != ERROR_SUCCESS) {
        return false;
    }
    for (const auto& path : paths) {
        DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof(target);
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) {
            return false;
        }
        DisplayData display;
        display.name = Utf16ToUtf8(target.monitorFriendlyDeviceName, Utf16Length(target.monitorFriendlyDeviceName, 64));
        if (display.name.empty()) {
            display.name = GetMonitorHardwareId(
                Utf16ToUtf8(target.monitorDevicePath, Utf16Length(target.monitorDevicePath, 128)));
        }
        for (const auto& mode : modes) {
            if (mode.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET && mode.id == path.targetInfo.id) {
                const auto& size = mode.targetMode.targetVideoSignalInfo.activeSize;
                display.resolution = fmt::format("{} x {}", size.cx, size.cy);
            }
        }
        info.displayData.push_back(std::move(display));
    }
    return true;
}

std::string SystemInfoService::GetMonitorID(const std::string& devicePath) {
    try {
        const auto first = devicePath.find('#');
        if (first == std::string::npos) {
            return {};
        }
        const auto second = devicePath.find('#', first + 1);
        if (second == std::string::npos) {
            return {};
        }
        return devicePath.substr(first + 1, second - first - 1);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("SystemInfoService::GetMonitorID: Failed to get monitor id, error: {}", e.what());
        return {};
    }
}

std::string SystemInfoService::GetMonitorHardwareId(const std::string& devicePath) {
    const std::wstring keyPath = std::wstring(kDisplayEnumKey) + L"\\" + Utils::Utf8ToWide(GetMonitorID(devicePath));
    const ScopedRegKey monitor = OpenRegKey(HKEY_LOCAL_MACHINE, keyPath.c_str());
    if (!monitor) {
        return {};
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(monitor.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        const std::wstring instancePath = keyPath + L"\\" + name;
        const ScopedRegKey instance = OpenRegKey(HKEY_LOCAL_MACHINE, instancePath.c_str());
        if (!instance) {
            continue;
        }
        char16_t value[260] = {};
        DWORD size = sizeof(value);
        if (RegQueryValueExW(instance.get(), L"HardwareID", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                             &size) != ERROR_SUCCESS) {
            continue;
        }
        std::u16string units(value, size / sizeof(char16_t));
        std::erase(units, u'\0');
        return Utils::WideToUtf8(Utils::Utf16ToWString(units));
    }
    return {};
}

NativeUtilsErr SystemInfoService::GetServiceStatus(const std::wstring& serviceName, std::int32_t& status) {
    const Win::ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        NIVRA_LOG_ERROR("SystemInfoService::GetServiceStatus: Failed to open the service control manager, error: {}",
                        GetLastError());
        return NativeUtilsErr::InternalError;
    }
    const Win::ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
    if (!service) {
        NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Failed to open the service, Service not installed, "
                       "LastError: {}",
                       GetLastError());
        status = 0;
        return NativeUtilsErr::NoError;
    }
    SERVICE_STATUS current{};
    if (!QueryServiceStatus(service.get(), &current)) {
        NIVRA_LOG_ERROR("SystemInfoService::GetServiceStatus: Failed to query the service status, error: {}",
                        GetLastError());
        return NativeUtilsErr::InternalError;
    }
    const std::string name = Utils::WideToUtf8(serviceName);
    switch (current.dwCurrentState) {
        case SERVICE_STOPPED: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is stopped", name); break;
        case SERVICE_START_PENDING: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is starting", name); break;
        case SERVICE_STOP_PENDING: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is stopping", name); break;
        case SERVICE_RUNNING: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is running", name); break;
        case SERVICE_CONTINUE_PENDING: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is continuing", name); break;
        case SERVICE_PAUSE_PENDING: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is pausing", name); break;
        case SERVICE_PAUSED: NIVRA_LOG_INFO("SystemInfoService::GetServiceStatus: Service {} is paused", name); break;
        default:
            status = 0;
            Utils::Asserts::ExecutorHolder::Instance().executor->Execute(
                fmt::format("SystemInfoService::GetServiceStatus: Unknown service status, error: {}", GetLastError()),
                "false", __FILE__, __LINE__, "GetServiceStatus");
            return NativeUtilsErr::InternalError;
    }
    status = static_cast<std::int32_t>(current.dwCurrentState);
    return NativeUtilsErr::NoError;
}

}  // namespace Nivra::NativeUtils
