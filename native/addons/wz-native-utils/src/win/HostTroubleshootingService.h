#pragma once
// Registers for suspend/resume notifications, turns power-broadcast codes into
// Sleep and Wakeup and passes them through a filter that drops repeats.
//
// Threads: the system calls DeviceNotifyCallbackRoutine on its own thread; it only
// logs and queues. The filter's worker calls the callback. A registration still
// held at destruction is ended first, so the system never calls a freed service.
#include "IHostTroubleshootingService.h"
#include "Signals/Connection.h"
#include "TimerUtils/win/HighFrequencyEventFilter.h"

#include <windows.h>

#include <winuser.h>

#include <mutex>

namespace Nivra::NativeUtils {

class HostTroubleshootingService : public IHostTroubleshootingService {
public:
    static constexpr std::int32_t kSnoozeIntervalMs = 4000;

    HostTroubleshootingService();
    ~HostTroubleshootingService() override;
    HostTroubleshootingService(const HostTroubleshootingService&) = delete;
    HostTroubleshootingService& operator=(const HostTroubleshootingService&) = delete;

    bool StartMonitor(HostTroubleshootingEventCallback callback) override;
    bool StopMonitor() override;

    static ULONG DeviceNotifyCallbackRoutine(PVOID context, ULONG type, PVOID setting);
    void EventRaise(HostTroubleshootingEvent event);

private:
    void OnFilteredEvent(const HostTroubleshootingEvent& event);

    // Written on the JavaScript thread, called on the filter's worker.
    std::mutex callbackMutex;
    std::function<void(const HostTroubleshootingEvent&)> callback;
    HPOWERNOTIFY registration = nullptr;
    Utils::HighFrequencyEventFilter<HostTroubleshootingEvent> filter;
    Utils::Connection connection;
};

}  // namespace Nivra::NativeUtils
