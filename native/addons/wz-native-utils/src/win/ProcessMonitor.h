#pragma once
// IProcessMonitor over a WMI subscription to process-creation events, filtered by
// LIKE terms on the command line.
//
// Threads: every COM call runs on the monitor's Dispatcher thread, one task at a
// time in the order queued; each start task works on copies of the patterns and
// the callback. Events arrive on WMI's threads through the EventSink. Destruction
// cancels a subscription still running (waiting for its task), so no event reaches
// the callback afterwards.
#include "IProcessMonitor.h"

#include "ParallelUtils/Dispatcher.h"
#include "win/WbemHelpers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Nivra::NativeUtils {

class EventSink;

class ProcessMonitor : public IProcessMonitor {
public:
    ProcessMonitor();
    ~ProcessMonitor() override;
    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    void StartMonitoring(const std::string& patterns, ProcessMonitorEventCallback callback) override;
    void StopMonitoring() override;

    // The notification query; each pattern is escaped inside its LIKE text, so
    // its wildcards work and nothing in it can end the text.
    static std::string BuildQuery(const std::vector<std::string>& patterns);

private:
    using Callback = std::function<void(const ProcessMonitorEvent&)>;

    void StartTask(const std::vector<std::string>& patterns, const Callback& callback);
    void StopTask();
    void ReleaseInterfaces();

    std::vector<std::string> patterns;
    Callback callback;
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    Win::ScopedCom<IWbemLocator> locator;
    Win::ScopedCom<IWbemServices> services;
    Win::ScopedCom<IUnsecuredApartment> unsecuredApartment;
    Win::ScopedCom<EventSink> sink;
    Win::ScopedCom<IUnknown> stub;
    Win::ScopedCom<IWbemObjectSink> stubSink;
};

}  // namespace Nivra::NativeUtils
