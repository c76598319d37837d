#include "NativeUtilsNapi.h"

#include "ICertificateValidatorFactory.h"
#include "MemoryUtils/StringConversions.h"
#include "win/CertificateValidatorFactory.h"
#include "win/RegistryEditorFacade.h"

#include <iostream>
#include <mutex>

namespace Nivra::NativeUtils {

namespace {

// Written by Initialize and Destroy on the JavaScript thread; the permission
// worker copies it under the lock.
std::mutex g_apiMutex;
std::shared_ptr<NativeUtilsApi> g_nativeUtilsApi;
// Held shared by every ApiLease.
std::shared_mutex g_apiLeases;

void SetApi(std::shared_ptr<NativeUtilsApi> api) {
    std::shared_ptr<NativeUtilsApi> previous;
    {
        std::lock_guard lock(g_apiMutex);
        previous = std::exchange(g_nativeUtilsApi, std::move(api));
    }
    // Every lease of the previous facade ends first, so it goes here and now.
    { std::unique_lock leases(g_apiLeases); }
    // Released outside the lock: the facade's destruction ends services and logging.
    previous.reset();
}

Napi::Array Strings(Napi::Env env, const std::vector<std::string>& texts) {
    Napi::Array array = Napi::Array::New(env, texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        array.Set(static_cast<std::uint32_t>(i), Napi::String::New(env, texts[i]));
    }
    return array;
}

Napi::Number Number(Napi::Env env, double value) { return Napi::Number::New(env, value); }

NativeUtilsServices BuildServices() {
    NativeUtilsServices services;
    services.processMonitor = CreateProcessMonitor();
    services.permissionHelper = CreatePermissionHelper();
    services.registryEditorFacade = std::make_shared<RegistryEditorFacade>(CreateRegistryEditor());
    services.systemInfoService = CreateSystemInfoService();
    services.osNotificationInfo = CreateOSNotificationInfo();
    services.driverPropertyReader = CreateDriverPropertyReader();
    services.certificateValidator = CertificateValidatorFactory().Create();
    services.hostTroubleshootingService = CreateHostTroubleshootingService();
    services.secureStorage = CreateSecureStorage();
    services.deviceRecorderFactory = CreateDeviceRecorderFactory();
    services.machineInfoHelper = CreateMachineInfoHelper();
    services.deviceIdHelper = CreateDeviceIdHelper();
    services.appControlService = CreateAppControlService();
    return services;
}

}  // namespace

void ThrowTypeError(const Napi::CallbackInfo& info, const char* text) {
    throw Napi::TypeError::New(info.Env(), text);
}

void ExpectCount(const Napi::CallbackInfo& info, std::size_t count) {
    if (info.Length() != count) {
        ThrowTypeError(info, "Wrong number of arguments");
    }
}

std::wstring WideArgument(const Napi::Value& value) {
    return Utils::Utf16ToWString(value.As<Napi::String>().Utf16Value());
}

Napi::Number Status(Napi::Env env, NativeUtilsErr status) {
    return Napi::Number::New(env, static_cast<double>(status));
}

std::shared_ptr<NativeUtilsApi> CurrentApi() {
    std::lock_guard lock(g_apiMutex);
    return g_nativeUtilsApi;
}

ApiLease::ApiLease() : lock_(g_apiLeases), api_(CurrentApi()) {}

Napi::Value InitializeNapi(const Napi::CallbackInfo& info) {
    std::cout << "[Native-addons] NativeUtils::InitializeNapi" << std::endl;
    ExpectCount(info, 2);
    if (!info[0].IsNumber() || !IsCString(info[1])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::uint32_t level = info[0].As<Napi::Number>().Uint32Value();
    if (level >= 7) {
        ThrowTypeError(info, "Wrong logLevel");
    }
    const std::wstring logPath = WideArgument(info[1]);
    if (logPath.empty()) {
        ThrowTypeError(info, "Empty LogPath");
    }
    // A facade that exists already goes first, with the callbacks attached to its
    // services: releasing it after the new one was built would shut down the
    // logging that the new one shares.
    DestroyModule();
    SetApi(MakeNativeUtilsApi(static_cast<Logging::LogLevel>(level), logPath, BuildServices()));
    return info.Env().Null();
}

void DestroyModule() {
    ReleaseEventSlots();
    SetApi(nullptr);
}

Napi::Value DestroyNapi(const Napi::CallbackInfo& info) {
    DestroyModule();
    return info.Env().Null();
}

Napi::Value GetDeviceIDNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    return Napi::String::New(info.Env(), api ? api->GetDeviceId() : std::string());
}

Napi::Value GetCpuArchNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    const CpuArchResult result = api->GetCpuArch();
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("status", Status(info.Env(), result.status));
    object.Set("cpuArch", Number(info.Env(), result.cpuArch));
    return object;
}

Napi::Value StoreSecItemNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 2);
    if (!IsCString(info[0]) || !info[1].IsString()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    return Status(info.Env(), api->StoreSecItem(info[0].As<Napi::String>().Utf8Value(),
                                                info[1].As<Napi::String>().Utf8Value()));
}

Napi::Value GetSecItemValueNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 1);
    if (!IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const SecItemResult result = api->GetSecItemValue(info[0].As<Napi::String>().Utf8Value());
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("errCode", Status(info.Env(), result.errCode));
    object.Set("itemValue", Napi::String::New(info.Env(), result.itemValue));
    return object;
}

Napi::Value DiscardSecItemNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 1);
    if (!IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    return Status(info.Env(), api->DiscardSecItem(info[0].As<Napi::String>().Utf8Value()));
}

Napi::Value DecryptOldValueNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 1);
    if (!info[0].IsString()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    return Napi::String::New(info.Env(), api->DecryptOld(info[0].As<Napi::String>().Utf8Value()));
}

Napi::Value GetCertificateNapi(const Napi::CallbackInfo& info) {
    Napi::Object object = Napi::Object::New(info.Env());
    const auto api = CurrentApi();
    if (!api) {
        object.Set("certificateType", Number(info.Env(), -1));
        object.Set("message", Napi::String::New(info.Env(), "NOT_INITIALIZED"));
        return object;
    }
    ExpectCount(info, 1);
    // No type check: a value that is not a string fails in its conversion. A path
    // with a NUL in it would name another file.
    if (info[0].IsString() && !IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const CertificateResult result = api->GetCertificate(info[0].As<Napi::String>().Utf8Value());
    object.Set("certificateType", Number(info.Env(), result.certificateType));
    object.Set("message", Napi::String::New(info.Env(), result.message));
    return object;
}

Napi::Value FetchNivraDriverVersionNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 0);
    const auto api = CurrentApi();
    return Napi::String::New(info.Env(), api ? api->FetchNivraDriverVersion() : std::string());
}

Napi::Value QueryNotificationInfoNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 0);
    const auto api = CurrentApi();
    return Number(info.Env(), api ? api->QueryNotificationInfo() : -1);
}

Napi::Value GetSystemEventInfoNapi(const Napi::CallbackInfo& info) {
    std::vector<std::string> events;
    if (const auto api = CurrentApi()) {
        const NativeUtilsErr status = api->GetSystemEventInfo(events);
        if (status != NativeUtilsErr::NoError) {
            NIVRA_LOG_WARN("GetSystemEventInfoNapi: Getting system events info failed with status: {}", status);
        }
    }
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("systemEventData", Strings(info.Env(), events));
    return object;
}

Napi::Value GetApplicationInfoNapi(const Napi::CallbackInfo& info) {
    ApplicationInfo apps;
    if (const auto api = CurrentApi()) {
        const NativeUtilsErr status = api->GetApplicationInfo(apps);
        if (status != NativeUtilsErr::NoError) {
            NIVRA_LOG_WARN("GetApplicationInfoNapi: Getting applications info failed with status: {}", status);
        }
    }
    const Napi::Env env = info.Env();
    Napi::Object object = Napi::Object::New(env);
    object.Set("installedAppsForAllUsers", Strings(env, apps.installedAppsForAllUsers));
    object.Set("installedApps", Strings(env, apps.installedApps));
    object.Set("runnableApps", Strings(env, apps.runnableApps));
    Napi::Array defaults = Napi::Array::New(env, apps.appsDefaultDevices.size());
    for (std::size_t i = 0; i < apps.appsDefaultDevices.size(); ++i) {
        Napi::Object app = Napi::Object::New(env);
        app.Set("name", Napi::String::New(env, apps.appsDefaultDevices[i].name));
        app.Set("deviceIDs", Strings(env, apps.appsDefaultDevices[i].deviceIDs));
        defaults.Set(static_cast<std::uint32_t>(i), app);
    }
    object.Set("appsDefaultDevices", defaults);
    return object;
}

Napi::Value GetHardwareInfoNapi(const Napi::CallbackInfo& info) {
    HardwareInfo hardware;
    if (const auto api = CurrentApi()) {
        const NativeUtilsErr status = api->GetHardwareInfo(hardware);
        if (status != NativeUtilsErr::NoError) {
            NIVRA_LOG_WARN("GetHardwareInfoNapi: Getting hardware info failed with status: {}", status);
        }
    }
    const Napi::Env env = info.Env();
    Napi::Object object = Napi::Object::New(env);
    Napi::Array displays = Napi::Array::New(env, hardware.displayData.size());
    for (std::size_t i = 0; i < hardware.displayData.size(); ++i) {
        Napi::Object display = Napi::Object::New(env);
        display.Set("name", Napi::String::New(env, hardware.displayData[i].name));
        display.Set("resolution", Napi::String::New(env, hardware.displayData[i].resolution));
        displays.Set(static_cast<std::uint32_t>(i), display);
    }
    object.Set("displayData", displays);
    object.Set("taskbarOrientation", Napi::String::New(env, hardware.taskbarOrientation));
    return object;
}

Napi::Value CollectCrashReportDataNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 1);
    if (!IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::wstring folder = WideArgument(info[0]);
    if (folder.empty()) {
        ThrowTypeError(info, "Wrong reportingFolder");
    }
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    const NativeUtilsErr status = api->CollectCrashReportData(folder);
    if (status != NativeUtilsErr::NoError) {
        NIVRA_LOG_WARN("CollectCrashReportDataNapi: Collect Crash Reports failed with status: {}", status);
    }
    return Status(info.Env(), status);
}

Napi::Value GetServiceStatusNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 1);
    if (!IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    std::int32_t state = 0;
    if (const auto api = CurrentApi()) {
        const NativeUtilsErr status =
            api->GetServiceStatus(Utils::Utf8ToWide(info[0].As<Napi::String>().Utf8Value()), state);
        if (status != NativeUtilsErr::NoError) {
            NIVRA_LOG_WARN("GetServiceStatusNapi: Get Service Status failed with status: {}", status);
        }
    }
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("status", Number(info.Env(), state));
    return object;
}

Napi::Value SetNivraIsPromotedValueNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 2);
    if (!info[0].IsBoolean() || !IsCString(info[1])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::wstring version = WideArgument(info[1]);
    if (version.empty()) {
        ThrowTypeError(info, "Wrong nivraVersion");
    }
    PromotedValueResult result{NativeUtilsErr::NotInitialized, 1};
    if (const auto api = CurrentApi()) {
        result = api->SetNivraIsPromotedValue(info[0].As<Napi::Boolean>().Value(), version);
    }
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("nativeUtilsResultCode", Status(info.Env(), result.nativeUtilsResultCode));
    object.Set("registryOperationResultCode", Number(info.Env(), result.registryOperationResultCode));
    return object;
}

Napi::Value GetPermissionStatusNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    ExpectCount(info, 1);
    if (!info[0].IsNumber()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::uint32_t permission = info[0].As<Napi::Number>().Uint32Value();
    if (permission >= 3) {
        ThrowTypeError(info, "Wrong argument value");
    }
    const PermissionResult result = api->GetPermissionStatus(permission);
    Napi::Object object = Napi::Object::New(info.Env());
    object.Set("status", Status(info.Env(), result.status));
    object.Set("permission", Number(info.Env(), result.permission));
    return object;
}

Napi::Value GetPerformanceModeNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    const PerformanceModeResult result = api->GetMachinePerformanceMode();
    const Napi::Env env = info.Env();
    Napi::Object state = Napi::Object::New(env);
    state.Set("isBatterySaverEnabled", Napi::Boolean::New(env, result.state.IsBatterySaverEnabled));
    state.Set("currentPowerMode", Napi::String::New(env, result.state.CurrentPowerMode));
    state.Set("isRunningOnACPower", Napi::Boolean::New(env, result.state.IsRunningOnACPower));
    state.Set("batteryLevelPercentage", Number(env, result.state.BatteryLevelPercentage));
    Napi::Object object = Napi::Object::New(env);
    object.Set("status", Status(env, result.status));
    object.Set("performanceState", state);
    return object;
}

Napi::Value EnableHardwareUtilizationMonitoringNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    ExpectCount(info, 2);
    if (!info[0].IsBoolean() || !info[1].IsNumber()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    return Status(info.Env(), api->EnableHardwareUtilizationMonitoring(info[0].As<Napi::Boolean>().Value(),
                                                                       info[1].As<Napi::Number>().Uint32Value()));
}

}  // namespace Nivra::NativeUtils
