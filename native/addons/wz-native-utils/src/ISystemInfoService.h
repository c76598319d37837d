#pragma once
// Questions about the machine: installed and running applications and their audio
// defaults, displays and the taskbar, a service's state, the product's recent
// event-log entries, and the crash report file.
//
// Threads: called synchronously on the JavaScript thread; no state between calls.
#include "NativeUtilsDefinitions.h"

#include <memory>
#include <string>
#include <vector>

namespace Nivra::NativeUtils {

class ISystemInfoService {
public:
    virtual ~ISystemInfoService() = default;
    // Appends one formatted entry per event; always NoError.
    virtual NativeUtilsErr GetSystemEventInfo(std::vector<std::string>& events) = 0;
    virtual NativeUtilsErr GetApplicationInfo(ApplicationInfo& info) = 0;
    // Always NoError; failures leave parts empty.
    virtual NativeUtilsErr GetHardwareInfo(HardwareInfo& info) = 0;
    // Writes "nivra_error.txt" in the folder (not empty); always NoError.
    virtual NativeUtilsErr CollectCrashReportData(const std::wstring& folder) = 0;
    // status: 0 not installed or unknown, else the service's current state (1 to 7).
    virtual NativeUtilsErr GetServiceStatus(const std::wstring& serviceName, std::int32_t& status) = 0;
};

std::shared_ptr<ISystemInfoService> CreateSystemInfoService();

}  // namespace Nivra::NativeUtils
