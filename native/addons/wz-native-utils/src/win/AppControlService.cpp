#include "win/AppControlService.h"

#include "Logging/Logging.h"

namespace Nivra::NativeUtils {

AppControlService::~AppControlService() {
    monitor.reset();
    callback = nullptr;
}

NativeUtilsErr AppControlService::Start(AppControlEventCallback eventCallback) {
    NIVRA_LOG_INFO("AppControlService::Start: Start monitoring");
    // The running worker reads the callback: it is stopped before the callback is
    // replaced.
    monitor.reset();
    callback = std::move(eventCallback);
    if (StartEventMonitoring()) {
        return NativeUtilsErr::NoError;
    }
    NIVRA_LOG_ERROR("AppControlService::Start: Failed to start monitoring");
    return NativeUtilsErr::NotStarted;
}

bool AppControlService::StartEventMonitoring() {
    try {
        // The old monitor is stopped (its worker joined) before the new one opens
        // the event.
        monitor.reset();
        monitor = std::make_shared<AppSignalMonitor>();
        if (!monitor->Initialize()) {
            return false;
        }
        // The worker reads the service's callback; Dispose and the destructor stop
        // the monitor before the callback changes.
        monitor->Start([this](AppControlEvent event) {
            if (callback) {
                callback(event);
            }
        });
        return true;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AppControlService::StartEventMonitoring: Failed to start monitoring, error: {}", e.what());
        return false;
    }
}

NativeUtilsErr AppControlService::Dispose() {
    NIVRA_LOG_INFO("AppControlService::Dispose(): Dispose monitoring");
    monitor.reset();
    return NativeUtilsErr::NoError;
}

std::shared_ptr<IAppControlService> CreateAppControlService() { return std::make_shared<AppControlService>(); }

}  // namespace Nivra::NativeUtils
