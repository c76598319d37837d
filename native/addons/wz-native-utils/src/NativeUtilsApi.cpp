#include "NativeUtilsApi.h"

#include "MemoryUtils/StringConversions.h"

namespace Nivra::NativeUtils {

namespace {

constexpr char kLoggerName[] = "wz-native-utils-logname";

// The service's answer, or `missing` with the error line when there is none.
template <typename Service, typename Answer, typename Call>
auto Forward(const std::shared_ptr<Service>& service, const char* missingText, Answer missing, Call call) {
    if (!service) {
        NIVRA_LOG_ERROR("{}", missingText);
        return static_cast<decltype(call(*service))>(missing);
    }
    return call(*service);
}

NativeUtilsErr FailureFlag(bool failed) { return failed ? NativeUtilsErr::InternalError : NativeUtilsErr::NoError; }

}  // namespace

std::shared_ptr<NativeUtilsApi> MakeNativeUtilsApi(Logging::LogLevel level, const std::wstring& logPath,
                                                   NativeUtilsServices services) {
    return std::make_shared<NativeUtilsApi>(level, logPath, std::move(services));
}

NativeUtilsApi::NativeUtilsApi(Logging::LogLevel level, const std::wstring& logPath, NativeUtilsServices given)
    : services(std::move(given)) {
    Logging::Init(kLoggerName, level, logPath);
    Logging::PrintInRectangle("Start new session");
    NIVRA_LOG_INFO("NativeUtilsApi::NativeUtilsApi(). API Initialized. LogPath: {}, LogLevel: {}",
                   Utils::WideToUtf8(logPath), level);
}

NativeUtilsApi::~NativeUtilsApi() {
    NIVRA_LOG_INFO("NativeUtilsApi::~NativeUtilsApi(). API destroyed.");
    Logging::Shutdown();
}

NativeUtilsErr NativeUtilsApi::CollectCrashReportData(const std::wstring& reportingFolder) {
    if (reportingFolder.empty()) {
        NIVRA_LOG_ERROR("CollectReportingData: reportingFolder is empty");
        return NativeUtilsErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("NativeUtilsApi::CollectCrashReportData: Begin collecting system crash reports. reportingFolder: {}",
                   Utils::WideToUtf8(reportingFolder));
    return Forward(services.systemInfoService,
                   "NativeUtilsApi::CollectCrashReportData(): System Info service is not initialised.",
                   NativeUtilsErr::NotInitialized,
                   [&](ISystemInfoService& s) { return s.CollectCrashReportData(reportingFolder); });
}

std::string NativeUtilsApi::DecryptOld(const std::string& text) {
    return Forward(services.secureStorage, "NativeUtilsApi::DecryptOld(): Secure storage is not initialised.",
                   std::string(), [&](ISecureStorage& s) { return s.DecryptOld(text); });
}

NativeUtilsErr NativeUtilsApi::DiscardSecItem(const std::string& name) {
    return Forward(services.secureStorage, "NativeUtilsApi::DiscardSecItem(): Secure storage is not initialised.",
                   NativeUtilsErr::InternalError,
                   [&](ISecureStorage& s) { return static_cast<NativeUtilsErr>(s.Discard(name)); });
}

NativeUtilsErr NativeUtilsApi::EnableHardwareUtilizationMonitoring(bool enable, std::uint32_t intervalMs) {
    return Forward(services.machineInfoHelper,
                   "NativeUtils::EnableHardwareUtilizationMonitoring: Invalid MachineInfoHelper is specified.",
                   NativeUtilsErr::InternalError,
                   [&](IMachineInfoHelper& s) { return s.EnableHardwareUtilizationMonitoring(enable, intervalMs); });
}

std::string NativeUtilsApi::FetchNivraDriverVersion() {
    return Forward(services.driverPropertyReader,
                   "NativeUtilsApi::FetchNivraDriverVersion(): Driver Property Reader is not initialised.",
                   std::string(), [](IDriverPropertyReader& s) { return s.FetchDriverVersion(); });
}

NativeUtilsErr NativeUtilsApi::GetApplicationInfo(ApplicationInfo& info) {
    return Forward(services.systemInfoService,
                   "NativeUtilsApi::GetApplicationInfo(): System Info service is not initialised.",
                   NativeUtilsErr::InternalError, [&](ISystemInfoService& s) { return s.GetApplicationInfo(info); });
}

CertificateResult NativeUtilsApi::GetCertificate(const std::string& filePath) {
    return Forward(services.certificateValidator,
                   "NativeUtilsApi::GetCertificate(): Certificate Validator is not initialised.",
                   CertificateResult{-1, "CERTIFICATE_VALIDATOR_IS_NOT_INITIALISED"},
                   [&](ICertificateValidator& s) { return s.CertificateOf(filePath); });
}

CpuArchResult NativeUtilsApi::GetCpuArch() {
    return Forward(services.machineInfoHelper, "NativeUtils::GetCpuArch: Invalid MachineInfoHelper is specified.",
                   CpuArchResult{NativeUtilsErr::InternalError, 0}, [](IMachineInfoHelper& s) { return s.GetCpuArch(); });
}

std::string NativeUtilsApi::GetDeviceId() {
    std::string id = Forward(services.deviceIdHelper, "NativeUtils::GetDeviceId: Invalid DeviceIdHelper is specified.",
                             std::string(), [](IDeviceIdHelper& s) { return s.GetDeviceId(); });
    if (id.empty()) {
        NIVRA_LOG_ERROR("NativeUtils::GetDeviceId: DeviceId is empty.");
    }
    // The id identifies the machine: it is returned, never logged.
    NIVRA_LOG_INFO("NativeUtils::GetDeviceId: Returning DeviceId.");
    return id;
}

NativeUtilsErr NativeUtilsApi::GetHardwareInfo(HardwareInfo& info) {
    return Forward(services.systemInfoService,
                   "NativeUtilsApi::GetHardwareInfo(): System Info service is not initialised.",
                   NativeUtilsErr::NotInitialized, [&](ISystemInfoService& s) { return s.GetHardwareInfo(info); });
}

PerformanceModeResult NativeUtilsApi::GetMachinePerformanceMode() {
    return Forward(services.machineInfoHelper,
                   "NativeUtils::GetMachinePerformanceMode: Invalid MachineInfoHelper is specified.",
                   PerformanceModeResult{NativeUtilsErr::InternalError, {false, std::string(), false, 0}},
                   [](IMachineInfoHelper& s) { return s.GetMachinePerformanceState(); });
}

PermissionResult NativeUtilsApi::GetPermissionStatus(std::uint32_t permission) {
    return Forward(services.permissionHelper, "NativeUtils::GetPermissionStatus: Invalid PermissionHelperPtr.",
                   PermissionResult{NativeUtilsErr::InternalError, 0},
                   [&](IPermissionHelper& s) { return s.GetPermissionStatus(permission); });
}

SecItemResult NativeUtilsApi::GetSecItemValue(const std::string& name) {
    return Forward(services.secureStorage, "NativeUtilsApi::GetSecItemValue(): Secure storage is not initialised.",
                   SecItemResult{NativeUtilsErr::InternalError, std::string()},
                   [&](ISecureStorage& s) { return s.GetValue(name); });
}

NativeUtilsErr NativeUtilsApi::GetServiceStatus(const std::wstring& serviceName, std::int32_t& state) {
    const NativeUtilsErr status = Forward(
        services.systemInfoService, "NativeUtilsApi::GetServiceStatus(): System Info service is not initialised.",
        NativeUtilsErr::NotInitialized, [&](ISystemInfoService& s) { return s.GetServiceStatus(serviceName, state); });
    if (services.systemInfoService && status != NativeUtilsErr::NoError) {
        NIVRA_LOG_ERROR("NativeUtilsApi::GetServiceStatus(): Failed to get service status. ServiceName: {}, Error: {}",
                        Utils::WideToUtf8(serviceName), status);
    }
    return status;
}

NativeUtilsErr NativeUtilsApi::GetSystemEventInfo(std::vector<std::string>& events) {
    return Forward(services.systemInfoService,
                   "NativeUtilsApi::GetSystemEventInfo(): System Info service is not initialised.",
                   NativeUtilsErr::InternalError, [&](ISystemInfoService& s) { return s.GetSystemEventInfo(events); });
}

std::int32_t NativeUtilsApi::QueryNotificationInfo() {
    return Forward(services.osNotificationInfo,
                   "NativeUtilsApi::QueryUserNotificationState(): OS Notification Info is not initialised.", -1,
                   [](IOSNotificationInfo& s) { return static_cast<std::int32_t>(s.QueryNotificationInfo()); });
}

NativeUtilsErr NativeUtilsApi::RegisterTroubleshootingNotifications(HostTroubleshootingEventCallback callback) {
    return Forward(services.hostTroubleshootingService,
                   "NativeUtilsApi::RegisterTroubleshootingNotifications(): Registering troubleShooting notification "
                   "is not initialised.",
                   NativeUtilsErr::InternalError, [&](IHostTroubleshootingService& s) {
                       return FailureFlag(s.StartMonitor(std::move(callback)));
                   });
}

PermissionResult NativeUtilsApi::RequestPermission(std::uint32_t permission) {
    return Forward(services.permissionHelper, "NativeUtils::RequestPermission: Invalid PermissionHelperPtr.",
                   PermissionResult{NativeUtilsErr::InternalError, 0},
                   [&](IPermissionHelper& s) { return s.RequestPermission(permission); });
}

PromotedValueResult NativeUtilsApi::SetNivraIsPromotedValue(bool isPromoted, const std::wstring& version) {
    if (!services.registryEditorFacade) {
        NIVRA_LOG_ERROR("NativeUtilsApi::SetNivraIsPromotedValue(): Registry Editor is not initialised.");
        return {NativeUtilsErr::NotInitialized, 1};
    }
    const std::uint8_t result = services.registryEditorFacade->SetNivraIsPromotedValue(isPromoted, version);
    if (result != 0) {
        NIVRA_LOG_ERROR("NativeUtilsApi::SetNivraIsPromotedValue(): Failed to set IsPromoted value.");
        return {NativeUtilsErr::InternalError, result};
    }
    NIVRA_LOG_INFO("NativeUtilsApi::SetNivraIsPromotedValue(): IsPromoted value set successfully.");
    return {NativeUtilsErr::NoError, 0};
}

NativeUtilsErr NativeUtilsApi::StartAppControl(AppControlEventCallback callback) {
    return Forward(services.appControlService, "NativeUtilsApi::StartAppControl(): Start application control service.",
                   NativeUtilsErr::InternalError,
                   [&](IAppControlService& s) { return s.Start(std::move(callback)); });
}

NativeUtilsErr NativeUtilsApi::StartProcessMonitoring(std::string patterns, ProcessMonitorEventCallback callback) {
    return Forward(services.processMonitor, "NativeUtils::StartProcessMonitoring: Invalid ProcessMonitor is specified.",
                   NativeUtilsErr::InternalError, [&](IProcessMonitor& s) {
                       s.StartMonitoring(patterns, std::move(callback));
                       return NativeUtilsErr::NoError;
                   });
}

NativeUtilsErr NativeUtilsApi::StopAppControl() {
    return Forward(services.appControlService, "NativeUtilsApi::StopAppControl(): Stop application control service.",
                   NativeUtilsErr::InternalError, [](IAppControlService& s) { return s.Dispose(); });
}

NativeUtilsErr NativeUtilsApi::StopProcessMonitoring() {
    return Forward(services.processMonitor,
                   "NativeUtils::DisableProcessMonitoring: Invalid ProcessMonitor is specified.",
                   NativeUtilsErr::InternalError, [](IProcessMonitor& s) {
                       s.StopMonitoring();
                       return NativeUtilsErr::NoError;
                   });
}

NativeUtilsErr NativeUtilsApi::StoreSecItem(const std::string& name, const std::string& value) {
    return Forward(services.secureStorage, "NativeUtilsApi::StoreSecItem(): Secure storage is not initialised.",
                   NativeUtilsErr::InternalError,
                   [&](ISecureStorage& s) { return static_cast<NativeUtilsErr>(s.Store(name, value)); });
}

NativeUtilsErr NativeUtilsApi::UnregisterTroubleshootingNotifications() {
    return Forward(services.hostTroubleshootingService,
                   "NativeUtilsApi::UnregisterTroubleshootingNotifications(): Unregistering troubleshooting "
                   "notification is not initialised.",
                   NativeUtilsErr::InternalError,
                   [](IHostTroubleshootingService& s) { return FailureFlag(s.StopMonitor()); });
}

NativeUtilsErr NativeUtilsApi::StartDeviceRecording(const std::wstring& filePath, const std::string& deviceName,
                                                    std::uint16_t maxDurationSeconds, RecorderErrorCallback callback) {
    if (filePath.empty()) {
        NIVRA_LOG_ERROR("NativeUtils::StartDeviceRecording: FilePath is empty.");
        return NativeUtilsErr::InvalidArgument;
    }
    const std::string path = Utils::WideToUtf8(filePath);
    std::lock_guard lock(recorderMutex);
    if (recorders.count(filePath) != 0) {
        NIVRA_LOG_ERROR("NativeUtils::StartDeviceRecording: Recording already started. FilePath: {}, DeviceName: {}, "
                        "MaxDuration: {}s",
                        path, deviceName, maxDurationSeconds);
        return NativeUtilsErr::AlreadyStarted;
    }
    NIVRA_LOG_INFO("NativeUtils::StartDeviceRecording: FilePath: {}, DeviceName: {}, MaxDuration: {}s", path,
                   deviceName, maxDurationSeconds);
    std::shared_ptr<IDeviceRecorder> recorder;
    if (services.deviceRecorderFactory) {
        recorder = services.deviceRecorderFactory->Create(filePath, deviceName, maxDurationSeconds, std::move(callback));
    }
    if (!recorder) {
        NIVRA_LOG_ERROR("NativeUtils::StartDeviceRecording: Failed creating new recorder. FilePath: {}, DeviceName: "
                        "{}, MaxDuration: {}s",
                        path, deviceName, maxDurationSeconds);
        return NativeUtilsErr::InternalError;
    }
    const NativeUtilsErr started = recorder->Start();
    if (started != NativeUtilsErr::NoError) {
        NIVRA_LOG_ERROR("NativeUtils::StartDeviceRecording: Failed starting new recorder. FilePath: {}, DeviceName: "
                        "{}, MaxDuration: {}s, Error: {}",
                        path, deviceName, maxDurationSeconds, started);
        return started;
    }
    recorders.emplace(filePath, std::move(recorder));
    return NativeUtilsErr::NoError;
}

NativeUtilsErr NativeUtilsApi::PauseDeviceRecording(const std::wstring& filePath, bool pause) {
    std::lock_guard lock(recorderMutex);
    const auto found = recorders.find(filePath);
    if (found == recorders.end()) {
        NIVRA_LOG_ERROR("NativeUtils::PauseDeviceRecording: Recording not started. FilePath: {}",
                        Utils::WideToUtf8(filePath));
        return NativeUtilsErr::NotStarted;
    }
    const NativeUtilsErr status = found->second->Pause(pause);
    if (status != NativeUtilsErr::NoError) {
        NIVRA_LOG_ERROR("NativeUtils::PauseDeviceRecording: Failed to {} recorder. FilePath: {}, Error: {}",
                        pause ? "pause" : "resume", Utils::WideToUtf8(filePath), status);
    }
    return status;
}

NativeUtilsErr NativeUtilsApi::StopDeviceRecording(const std::wstring& filePath) {
    std::lock_guard lock(recorderMutex);
    const auto found = recorders.find(filePath);
    if (found == recorders.end()) {
        NIVRA_LOG_ERROR("NativeUtils::StopDeviceRecording: Recording not started. FilePath: {}",
                        Utils::WideToUtf8(filePath));
        return NativeUtilsErr::NotStarted;
    }
    const NativeUtilsErr status = found->second->Stop();
    if (status != NativeUtilsErr::NoError) {
        NIVRA_LOG_ERROR("NativeUtils::StopDeviceRecording: Failed to stop recorder. FilePath: {}, Error: {}",
                        Utils::WideToUtf8(filePath), status);
        return status;
    }
    recorders.erase(found);
    return NativeUtilsErr::NoError;
}

}  // namespace Nivra::NativeUtils
