// The module's exports: the 30 functions on the exports object, in their order.
#include "NativeUtilsNapi.h"

#include "napi-common/SharedThreadSafeFunction.h"

#include <iostream>

namespace Nivra::NativeUtils {

namespace {

// A script that ends without Destroy stops the services' threads before the
// process's statics go.
void DestroyAtEnvironmentEnd(napi_env) { DestroyModule(); }

}  // namespace

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    std::cout << "[Native-addons] NativeUtils::Init" << std::endl;
    struct Export {
        const char* name;
        Napi::Function::Callback handler;
    };
    static constexpr Export kExports[] = {
        {"Initialize", Guarded<InitializeNapi>},
        {"Destroy", Guarded<DestroyNapi>},
        {"GetDeviceID", Guarded<GetDeviceIDNapi>},
        {"GetCpuArch", Guarded<GetCpuArchNapi>},
        {"StartDeviceRecording", Guarded<StartDeviceRecordingNapi>},
        {"PauseDeviceRecording", Guarded<PauseDeviceRecordingNapi>},
        {"StopDeviceRecording", Guarded<StopDeviceRecordingNapi>},
        {"StoreSecItem", Guarded<StoreSecItemNapi>},
        {"GetSecItemValue", Guarded<GetSecItemValueNapi>},
        {"DiscardSecItem", Guarded<DiscardSecItemNapi>},
        {"DecryptOldValue", Guarded<DecryptOldValueNapi>},
        {"RegisterTroubleshootingNotifications", Guarded<RegisterTroubleshootingNotificationsNapi>},
        {"UnregisterTroubleshootingNotifications", Guarded<UnregisterTroubleshootingNotificationsNapi>},
        {"GetCertificate", Guarded<GetCertificateNapi>},
        {"FetchNivraDriverVersion", Guarded<FetchNivraDriverVersionNapi>},
        {"QueryNotificationInfo", Guarded<QueryNotificationInfoNapi>},
        {"GetSystemEventInfo", Guarded<GetSystemEventInfoNapi>},
        {"GetApplicationInfo", Guarded<GetApplicationInfoNapi>},
        {"GetHardwareInfo", Guarded<GetHardwareInfoNapi>},
        {"CollectCrashReportData", Guarded<CollectCrashReportDataNapi>},
        {"GetServiceStatus", Guarded<GetServiceStatusNapi>},
        {"StartAppControl", Guarded<StartAppControlNapi>},
        {"StopAppControl", Guarded<StopAppControlNapi>},
        {"SetNivraIsPromotedValue", Guarded<SetNivraIsPromotedValueNapi>},
        {"GetPermissionStatus", Guarded<GetPermissionStatusNapi>},
        {"RequestPermission", Guarded<RequestPermissionNapi>},
        {"GetPerformanceMode", Guarded<GetPerformanceModeNapi>},
        {"EnableHardwareUtilizationMonitoring", Guarded<EnableHardwareUtilizationMonitoringNapi>},
        {"StartProcessMonitoring", Guarded<StartProcessMonitoringNapi>},
        {"StopProcessMonitoring", Guarded<StopProcessMonitoringNapi>},
    };
    for (const Export& entry : kExports) {
        exports.Set(entry.name, Napi::Function::New(env, entry.handler));
    }
    NapiCommon::CallAtEnvironmentEnd(env, DestroyAtEnvironmentEnd);
    return exports;
}

}  // namespace Nivra::NativeUtils

