#include "win/HostTroubleshootingService.h"

#include "Logging/Logging.h"

namespace Nivra::NativeUtils {

namespace {
const char* EventName(HostTroubleshootingEvent event) {
    return event == HostTroubleshootingEvent::Sleep ? "Sleep" : "Wakeup";
}
}  // namespace

HostTroubleshootingService::HostTroubleshootingService()
    : filter({HostTroubleshootingEvent::Sleep, HostTroubleshootingEvent::Wakeup}, HostTroubleshootingEvent::Wakeup,
             kSnoozeIntervalMs),
      connection(filter.Connect([this](const HostTroubleshootingEvent& event) { OnFilteredEvent(event); })) {}

HostTroubleshootingService::~HostTroubleshootingService() {
    // The system would otherwise call back into this object once it is gone.
    if (registration != nullptr) {
        StopMonitor();
    }
}

bool HostTroubleshootingService::StartMonitor(HostTroubleshootingEventCallback eventCallback) {
    // Stored before registering: a notification may arrive before the
    // registration call returns.
    {
        std::lock_guard lock(callbackMutex);
        callback = [forward = std::move(eventCallback)](const HostTroubleshootingEvent& event) { forward(event); };
    }
    DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS parameters{&HostTroubleshootingService::DeviceNotifyCallbackRoutine, this};
    HPOWERNOTIFY handle = RegisterSuspendResumeNotification(&parameters, DEVICE_NOTIFY_CALLBACK);
    if (handle == nullptr) {
        NIVRA_LOG_ERROR("HostTroubleshootingService::StartMonitor(): RegisterSuspendResumeNotification failed: "
                        "LastError: {}",
                        GetLastError());
        return true;
    }
    registration = handle;
    NIVRA_LOG_INFO("HostTroubleshootingService::StartMonitor(): RegisterSuspendResumeNotification succeeded");
    return false;
}

bool HostTroubleshootingService::StopMonitor() {
    if (registration != nullptr) {
        if (!UnregisterSuspendResumeNotification(registration)) {
            NIVRA_LOG_ERROR("HostTroubleshootingService::StopMonitor(): UnregisterSuspendResumeNotification failed: "
                            "LastError: {}",
                            GetLastError());
            return true;
        }
        registration = nullptr;
    }
    NIVRA_LOG_INFO("HostTroubleshootingService::StopMonitor(): UnregisterSuspendResumeNotification succeeded");
    return false;
}

ULONG HostTroubleshootingService::DeviceNotifyCallbackRoutine(PVOID context, ULONG type, PVOID) {
    auto* service = static_cast<HostTroubleshootingService*>(context);
    if (service == nullptr) {
        NIVRA_LOG_ERROR("HostTroubleshootingService::DeviceNotifyCallbackRoutine: Instance is null");
        return ERROR_SUCCESS;
    }
    NIVRA_LOG_INFO("HostTroubleshootingService::DeviceNotifyCallbackRoutine: Type: {}", type);
    switch (type) {
        case PBT_APMSUSPEND:
        case PBT_APMSTANDBY:
            service->EventRaise(HostTroubleshootingEvent::Sleep);
            break;
        case PBT_APMRESUMECRITICAL:
        case PBT_APMRESUMESUSPEND:
        case PBT_APMRESUMESTANDBY:
            service->EventRaise(HostTroubleshootingEvent::Wakeup);
            break;
        default:
            break;
    }
    return ERROR_SUCCESS;
}

void HostTroubleshootingService::EventRaise(HostTroubleshootingEvent event) {
    NIVRA_LOG_INFO("HostTroubleshootingService::EventRaise: Event: {}", EventName(event));
    filter.emitEvent(event);
}

void HostTroubleshootingService::OnFilteredEvent(const HostTroubleshootingEvent& event) {
    NIVRA_LOG_INFO("HostTroubleshootingService::HostTroubleshootingService: Event: {}", EventName(event));
    std::function<void(const HostTroubleshootingEvent&)> current;
    {
        std::lock_guard lock(callbackMutex);
        current = callback;
    }
    // An empty callback throws here, and the filter's worker logs it.
    current(event);
}

std::shared_ptr<IHostTroubleshootingService> CreateHostTroubleshootingService() {
    return std::make_shared<HostTroubleshootingService>();
}

}  // namespace Nivra::NativeUtils
