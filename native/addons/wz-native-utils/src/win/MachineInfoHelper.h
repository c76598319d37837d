#pragma once
// The native architecture, the power and performance state, and the owner of the
// hardware-utilisation monitor.
//
// Threads: JavaScript thread.
#include "IMachineInfoHelper.h"
#include "NonCopyable.h"
#include "win/HardwareUtilizationMonitor.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <utility>

namespace Nivra::NativeUtils {

class MachineInfoHelper : public IMachineInfoHelper, Utils::NonCopyable, Utils::NonMovable {
public:
    // The monitor logs a table every this many samples.
    static constexpr std::size_t kSampleLimit = 60;

    MachineInfoHelper();
    ~MachineInfoHelper() override;

    CpuArchResult GetCpuArch() override;
    PerformanceModeResult GetMachinePerformanceState() override;
    NativeUtilsErr EnableHardwareUtilizationMonitoring(bool enable, std::uint32_t intervalMs) override;

    // The effective overlay scheme's mode text, "Unknown" when not known.
    static std::string GetPowerScheme();
    // The process machine and the native machine, or nothing.
    static std::optional<std::pair<std::uint16_t, std::uint16_t>> IsWow64Process2Safe(HANDLE process);

private:
    std::unique_ptr<HardwareUtilizationMonitor> monitor;
};

}  // namespace Nivra::NativeUtils
