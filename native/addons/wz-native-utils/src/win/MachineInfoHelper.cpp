#include "win/MachineInfoHelper.h"

#include "Logging/Logging.h"
#include "win/GuidHelpers.h"

#include <libloaderapi.h>
#include <powrprof.h>
#include <wow64apiset.h>

#include <cstring>
#include <map>

namespace Nivra::NativeUtils {

namespace {

using IsWow64Process2Fn = BOOL (*)(HANDLE, USHORT*, USHORT*);

// Bytewise order of the GUID's 16 bytes.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::string GuidText(const GUID& guid) {
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", guid.Data1, guid.Data2,
                       guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                       guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// The function of a loaded module, cast to its own type.
template <typename Function>
Function LoadFunctionFromDll(HMODULE module, const char* name) {
    FARPROC entry = GetProcAddress(module, name);
    if (entry == nullptr) {
        NIVRA_LOG_ERROR("LoadFunctionFromDll(): Failed to load function: {}", name);
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

MachineInfoHelper::MachineInfoHelper() : monitor(std::make_unique<HardwareUtilizationMonitor>(kSampleLimit)) {}

MachineInfoHelper::~MachineInfoHelper() { monitor.reset(); }

std::optional<std::pair<std::uint16_t, std::uint16_t>> MachineInfoHelper::IsWow64Process2Safe(HANDLE process) {
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (kernel == nullptr) {
        NIVRA_LOG_ERROR("IsWow64Process2Safe(): Failed to load kernel32.dll");
        return std::nullopt;
    }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> machines;
    if (auto isWow64Process2 = LoadFunctionFromDll<IsWow64Process2Fn>(kernel, "IsWow64Process2")) {
        USHORT processMachine = 0;
        USHORT nativeMachine = 0;
        if (isWow64Process2(process, &processMachine, &nativeMachine)) {
            machines.emplace(processMachine, nativeMachine);
        } else {
            NIVRA_LOG_ERROR("IsWow64Process2Safe(): IsWow64Process2() failed");
        }
    } else {
        NIVRA_LOG_ERROR("IsWow64Process2Safe(): Failed to load IsWow64Process2() function");
    }
    FreeLibrary(kernel);
    return machines;
}

CpuArchResult MachineInfoHelper::GetCpuArch() {
    const auto machines = IsWow64Process2Safe(GetCurrentProcess());
    if (!machines) {
        NIVRA_LOG_ERROR("MachineInfoHelper::GetCpuArch(): IsWow64Process2Safe Failed to determine process "
                        "architecture.");
        return {NativeUtilsErr::InternalError, 0};
    }
    switch (machines->second) {
        case IMAGE_FILE_MACHINE_AMD64:
            NIVRA_LOG_INFO("MachineInfoHelper::GetCpuArch(): Native architecture: X64");
            return {NativeUtilsErr::NoError, 2};
        case IMAGE_FILE_MACHINE_ARM64:
            NIVRA_LOG_INFO("MachineInfoHelper::GetCpuArch(): Native architecture: ARM64");
            return {NativeUtilsErr::NoError, 1};
        default:
            NIVRA_LOG_ERROR("MachineInfoHelper::GetCpuArch(): Native architecture: Unknown architecture: {}",
                            machines->second);
            return {NativeUtilsErr::InternalError, 0};
    }
}

std::string MachineInfoHelper::GetPowerScheme() {
    std::map<GUID, std::string, GuidLess> modes;
    for (const auto& [text, mode] : {std::pair{L"{ded574b5-45a0-4f42-8737-46345c09c238}", "High performance"},
                                     std::pair{L"{00000000-0000-0000-0000-000000000000}", "Balanced"},
                                     std::pair{L"{961cc777-2547-4f9d-8174-7d86181b8a7a}", "Power saver"},
                                     std::pair{L"{e9a42b02-d5df-448d-9df7-4e1b4c376d66}", "Ultimate Performance"}}) {
        GUID guid = GUID_NULL;
        modes.emplace(Utils::GuidFromString(guid, text), mode);
    }
    GUID overlay = GUID_NULL;
    DWORD result = ERROR_PROC_NOT_FOUND;
    if (HMODULE powrprof = LoadLibraryA("powrprof.dll")) {
        if (auto query = LoadFunctionFromDll<PowerGetEffectiveOverlaySchemeFn>(powrprof,
                                                                               "PowerGetEffectiveOverlayScheme")) {
            result = query(&overlay);
        }
        FreeLibrary(powrprof);
    }
    if (result != ERROR_SUCCESS) {
        NIVRA_LOG_ERROR("GetPowerScheme(): PowerGetEffectiveOverlayScheme() failed with error: {}", result);
        return "Unknown";
    }
    auto it = modes.find(overlay);
    if (it == modes.end()) {
        NIVRA_LOG_ERROR("GetPowerScheme(): Unknown EffectiveOverlayPolicyGuid: {}", GuidText(overlay));
        return "Unknown";
    }
    NIVRA_LOG_INFO("GetPowerScheme(): Mode:{}, EffectiveOverlayPolicyGuid: {}", it->second, GuidText(overlay));
    return it->second;
}

PerformanceModeResult MachineInfoHelper::GetMachinePerformanceState() {
    const std::string mode = GetPowerScheme();
    SYSTEM_POWER_STATUS power{};
    if (!GetSystemPowerStatus(&power)) {
        NIVRA_LOG_ERROR("Error retrieving power status. Error code: {}", GetLastError());
        return {NativeUtilsErr::InternalError, PerformanceModeState{}};
    }
    PerformanceModeState state;
    state.IsBatterySaverEnabled = power.SystemStatusFlag == 1;
    state.CurrentPowerMode = mode;
    state.IsRunningOnACPower = power.ACLineStatus == 1;
    state.BatteryLevelPercentage = power.BatteryLifePercent;
    NIVRA_LOG_INFO("MachineInfoHelper::GetMachinePerformanceState(): PerformanceModeState: {}", state);
    return {NativeUtilsErr::NoError, state};
}

NativeUtilsErr MachineInfoHelper::EnableHardwareUtilizationMonitoring(bool enable, std::uint32_t intervalMs) {
    if (!monitor) {
        NIVRA_LOG_ERROR("MachineInfoHelper::EnableHardwareUtilizationMonitoring(): HardwareUtilizationMonitor is not "
                        "initialized");
        return NativeUtilsErr::InternalError;
    }
    if (enable) {
        return monitor->StartMonitoring(intervalMs) == 0 ? NativeUtilsErr::NoError : NativeUtilsErr::InternalError;
    }
    monitor->StopMonitoring();
    return NativeUtilsErr::NoError;
}

std::shared_ptr<IMachineInfoHelper> CreateMachineInfoHelper() { return std::make_shared<MachineInfoHelper>(); }

}  // namespace Nivra::NativeUtils
