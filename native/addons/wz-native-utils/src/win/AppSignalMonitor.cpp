#include "win/AppSignalMonitor.h"

#include "Logging/Logging.h"
#include "ThreadUtils/ThreadName.h"

#include <sddl.h>
#include <synchapi.h>

#include <system_error>

namespace Nivra::NativeUtils {

AppSignalMonitor::~AppSignalMonitor() { Stop(); }

HANDLE AppSignalMonitor::CreateAppEvent() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        // The event is then made with the default security, which other users'
        // instances may not open.
        NIVRA_LOG_WARN("AppSignalMonitor::CreateAppEvent: Failed to convert the security descriptor, error: {}",
                       GetLastError());
        descriptor = nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    HANDLE event = CreateEventW(descriptor != nullptr ? &attributes : nullptr, TRUE, FALSE, kEventName);
    if (descriptor != nullptr) {
        LocalFree(descriptor);
    }
    if (event == nullptr) {
        NIVRA_LOG_ERROR("AppSignalMonitor::CreateAppEvent: Failed to create the named event.");
    }
    return event;
}

bool AppSignalMonitor::Initialize() {
    installerEvent = CreateAppEvent();
    if (installerEvent == nullptr) {
        NIVRA_LOG_ERROR("AppSignalMonitor::Initialize: Failed to create named event for installer");
        return false;
    }
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) {
        NIVRA_LOG_ERROR("AppSignalMonitor::Initialize: Failed to create named event for quit application");
        return false;
    }
    return true;
}

bool AppSignalMonitor::Start(AppControlEventCallback eventCallback) {
    callback = std::move(eventCallback);
    stopFlag.store(false);
    try {
        worker = std::thread([this] {
            Utils::SetCurrentThreadName("nu-app-signal");
            SignalMonitorWorker();
        });
    } catch (const std::system_error& e) {
        NIVRA_LOG_ERROR("AppSignalMonitor::Start: Unable to run monitoring thread. Error: {}", e.what());
        return false;
    }
    return true;
}

void AppSignalMonitor::SignalMonitorWorker() {
    const HANDLE events[2] = {installerEvent, stopEvent};
    while (!stopFlag.load()) {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, 1000);
        if (result == WAIT_OBJECT_0) {
            NIVRA_LOG_INFO("AppSignalMonitor::SignalMonitorWorker: Installer signaled, Shutdown");
            stopFlag.store(true);
            if (callback) {
                callback(AppControlEvent::InstallerShutdown);
            }
            return;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            NIVRA_LOG_INFO("AppSignalMonitor::SignalMonitorWorker: Stop Monitoring");
            stopFlag.store(true);
            return;
        }
        if (result != WAIT_TIMEOUT) {
            NIVRA_LOG_ERROR("AppSignalMonitor::SignalMonitorWorker: Error: {}", GetLastError());
            stopFlag.store(true);
            return;
        }
    }
}

void AppSignalMonitor::Stop() {
    stopFlag.store(true);
    if (stopEvent != nullptr && !SetEvent(stopEvent)) {
        NIVRA_LOG_ERROR("AppSignalMonitor::Stop: Failed to stop App. Error: {}", GetLastError());
    }
    if (worker.joinable()) {
        worker.join();
    }
    if (installerEvent != nullptr) {
        CloseHandle(installerEvent);
        installerEvent = nullptr;
    }
    if (stopEvent != nullptr) {
        CloseHandle(stopEvent);
        stopEvent = nullptr;
    }
    callback = nullptr;
}

}  // namespace Nivra::NativeUtils
