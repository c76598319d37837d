#pragma once
// Reports the start of every process whose command line contains one of a set of
// texts.
//
// Threads: StartMonitoring and StopMonitoring on any one thread; they only queue
// work and return at once. The callback is called on WMI's callback threads,
// possibly several at a time, so it must be thread-safe.
#include "NativeUtilsDefinitions.h"

#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IProcessMonitor {
public:
    virtual ~IProcessMonitor() = default;
    // Patterns separated by ","; empty parts are dropped and no pattern at all
    // reports every start. The callback must not be empty.
    virtual void StartMonitoring(const std::string& patterns, ProcessMonitorEventCallback callback) = 0;
    virtual void StopMonitoring() = 0;
};

std::shared_ptr<IProcessMonitor> CreateProcessMonitor();

}  // namespace Nivra::NativeUtils
