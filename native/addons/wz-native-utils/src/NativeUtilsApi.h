#pragma once
// The system utilities' facade: owns the services, starts and ends the addon's
// logging, forwards every JavaScript call to one service and keeps the running
// device recordings by file path. A service may be missing: its calls then
// answer a fixed failure and log it.
//
// Threads: the JavaScript thread, except RequestPermission (a Node-API worker).
// The recorder methods hold the recorder mutex for their whole run; the services
// guard their own state.
#include "IAppControlService.h"
#include "ICertificateValidator.h"
#include "IDeviceIdHelper.h"
#include "IDeviceRecorderFactory.h"
#include "IDriverPropertyReader.h"
#include "IHostTroubleshootingService.h"
#include "IMachineInfoHelper.h"
#include "IOSNotificationInfo.h"
#include "IPermissionHelper.h"
#include "IProcessMonitor.h"
#include "IRegistryEditorFacade.h"
#include "ISecureStorage.h"
#include "ISystemInfoService.h"
#include "Logging/Logging.h"
#include "NativeUtilsDefinitions.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Nivra::NativeUtils {

struct NativeUtilsServices {
    std::shared_ptr<IAppControlService> appControlService;
    std::shared_ptr<IDeviceIdHelper> deviceIdHelper;
    std::shared_ptr<IMachineInfoHelper> machineInfoHelper;
    std::shared_ptr<IDeviceRecorderFactory> deviceRecorderFactory;
    std::shared_ptr<ISecureStorage> secureStorage;
    std::shared_ptr<IHostTroubleshootingService> hostTroubleshootingService;
    std::shared_ptr<ICertificateValidator> certificateValidator;
    std::shared_ptr<IDriverPropertyReader> driverPropertyReader;
    std::shared_ptr<IOSNotificationInfo> osNotificationInfo;
    std::shared_ptr<ISystemInfoService> systemInfoService;
    std::shared_ptr<IRegistryEditorFacade> registryEditorFacade;
    std::shared_ptr<IPermissionHelper> permissionHelper;
    std::shared_ptr<IProcessMonitor> processMonitor;
};

class NativeUtilsApi {
public:
    NativeUtilsApi(Logging::LogLevel level, const std::wstring& logPath, NativeUtilsServices services);
    ~NativeUtilsApi();
    NativeUtilsApi(const NativeUtilsApi&) = delete;
    NativeUtilsApi& operator=(const NativeUtilsApi&) = delete;

    NativeUtilsErr CollectCrashReportData(const std::wstring& reportingFolder);
    std::string DecryptOld(const std::string& text);
    NativeUtilsErr DiscardSecItem(const std::string& name);
    NativeUtilsErr EnableHardwareUtilizationMonitoring(bool enable, std::uint32_t intervalMs);
    std::string FetchNivraDriverVersion();
    NativeUtilsErr GetApplicationInfo(ApplicationInfo& info);
    CertificateResult GetCertificate(const std::string& filePath);
    CpuArchResult GetCpuArch();
    std::string GetDeviceId();
    NativeUtilsErr GetHardwareInfo(HardwareInfo& info);
    PerformanceModeResult GetMachinePerformanceMode();
    PermissionResult GetPermissionStatus(std::uint32_t permission);
    SecItemResult GetSecItemValue(const std::string& name);
    NativeUtilsErr GetServiceStatus(const std::wstring& serviceName, std::int32_t& state);
    NativeUtilsErr GetSystemEventInfo(std::vector<std::string>& events);
    std::int32_t QueryNotificationInfo();
    NativeUtilsErr RegisterTroubleshootingNotifications(HostTroubleshootingEventCallback callback);
    PermissionResult RequestPermission(std::uint32_t permission);
    PromotedValueResult SetNivraIsPromotedValue(bool isPromoted, const std::wstring& version);
    NativeUtilsErr StartAppControl(AppControlEventCallback callback);
    NativeUtilsErr StartProcessMonitoring(std::string patterns, ProcessMonitorEventCallback callback);
    NativeUtilsErr StopAppControl();
    NativeUtilsErr StopProcessMonitoring();
    NativeUtilsErr StoreSecItem(const std::string& name, const std::string& value);
    NativeUtilsErr UnregisterTroubleshootingNotifications();

    NativeUtilsErr StartDeviceRecording(const std::wstring& filePath, const std::string& deviceName,
                                        std::uint16_t maxDurationSeconds, RecorderErrorCallback callback);
    NativeUtilsErr PauseDeviceRecording(const std::wstring& filePath, bool pause);
    NativeUtilsErr StopDeviceRecording(const std::wstring& filePath);

private:
    // Declared in the order they go in reverse: the services last, after the
    // recordings that may use them.
    NativeUtilsServices services;
    std::unordered_map<std::wstring, std::shared_ptr<IDeviceRecorder>> recorders;
    std::mutex recorderMutex;
};

std::shared_ptr<NativeUtilsApi> MakeNativeUtilsApi(Logging::LogLevel level, const std::wstring& logPath,
                                                   NativeUtilsServices services);

}  // namespace Nivra::NativeUtils
