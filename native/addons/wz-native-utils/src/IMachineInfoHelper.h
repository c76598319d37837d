#pragma once
// The native processor architecture, the machine's power and performance state,
// and the hardware-utilisation monitor's switch.
//
// Threads: JavaScript thread.
#include "NativeUtilsDefinitions.h"

#include <memory>

namespace Nivra::NativeUtils {

class IMachineInfoHelper {
public:
    virtual ~IMachineInfoHelper() = default;
    // cpuArch: 2 x64, 1 ARM64, 0 not determined.
    virtual CpuArchResult GetCpuArch() = 0;
    virtual PerformanceModeResult GetMachinePerformanceState() = 0;
    // Set: starts the monitor (NoError, or InternalError when it did not start);
    // cleared: stops it and answers NoError.
    virtual NativeUtilsErr EnableHardwareUtilizationMonitoring(bool enable, std::uint32_t intervalMs) = 0;
};

std::shared_ptr<IMachineInfoHelper> CreateMachineInfoHelper();

}  // namespace Nivra::NativeUtils
