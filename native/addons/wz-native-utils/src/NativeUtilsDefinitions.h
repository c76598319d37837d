#pragma once
// The vocabulary that the system utilities' services, their facade and the
// JavaScript layer exchange: the status code, the events that services raise, the
// callbacks that carry them and the result records.
//
// Threads: plain values. A service keeps its copy of a callback and calls it from
// its own thread.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/ostream.h>

namespace Nivra::NativeUtils {

enum class NativeUtilsErr : std::uint8_t {
    NoError = 0,
    InternalError = 1,
    NotImplemented = 2,
    NotInitialized = 3,
    InvalidArgument = 4,
    AlreadyStarted = 5,
    NotStarted = 6,
    RecorderMaxDurationExceeded = 7,
    RecorderWriteFileFailed = 8,
    TroubleshootingEventNotRegistered = 9,
    TroubleshootingEventAlreadyRegistered = 10,
    AlreadyPaused = 11,
};

// Writes the name in single quotes ("'NoError'"); other values write nothing.
std::ostream& operator<<(std::ostream& os, NativeUtilsErr status);

// A power event of the machine.
enum class HostTroubleshootingEvent : std::int32_t { Sleep = 0, Wakeup = 1 };

// A request from outside the application: the installer asks it to shut down.
enum class AppControlEvent : std::int32_t { InstallerShutdown = 0 };

// A process whose command line matched a monitored pattern has started.
struct ProcessMonitorEvent {
    std::string commandLine;
};

using HostTroubleshootingEventCallback = std::function<void(HostTroubleshootingEvent)>;
using AppControlEventCallback = std::function<void(AppControlEvent)>;
using ProcessMonitorEventCallback = std::function<void(ProcessMonitorEvent)>;
using RecorderErrorCallback = std::function<void(NativeUtilsErr)>;

struct AppDefaultDevices {
    std::string name;
    std::vector<std::string> deviceIDs;
};

struct ApplicationInfo {
    std::vector<std::string> installedAppsForAllUsers;
    std::vector<std::string> installedApps;
    std::vector<std::string> runnableApps;
    std::vector<AppDefaultDevices> appsDefaultDevices;
};

struct DisplayData {
    std::string name;
    std::string resolution;
};

struct HardwareInfo {
    std::vector<DisplayData> displayData;
    std::string taskbarOrientation;
};

struct PerformanceModeState {
    bool IsBatterySaverEnabled = false;
    std::string CurrentPowerMode;
    bool IsRunningOnACPower = false;
    std::int32_t BatteryLevelPercentage = 0;
};

// "{IsBatterySaverEnabled: 1; CurrentPowerMode: 'Balanced'; IsRunningOnACPower: 1;
// BatteryLevelPercentage: 80}".
std::ostream& operator<<(std::ostream& os, const PerformanceModeState& state);

struct PerformanceModeResult {
    NativeUtilsErr status = NativeUtilsErr::NoError;
    PerformanceModeState state;
};

struct CpuArchResult {
    NativeUtilsErr status = NativeUtilsErr::NoError;
    std::int32_t cpuArch = 0;
};

struct PermissionResult {
    NativeUtilsErr status = NativeUtilsErr::NoError;
    std::int32_t permission = 0;
};

struct SecItemResult {
    NativeUtilsErr errCode = NativeUtilsErr::NoError;
    std::string itemValue;
};

struct CertificateResult {
    std::int8_t certificateType = -1;
    std::string message;
};

struct PromotedValueResult {
    NativeUtilsErr nativeUtilsResultCode = NativeUtilsErr::NoError;
    std::uint8_t registryOperationResultCode = 0;
};

}  // namespace Nivra::NativeUtils

template <>
struct fmt::formatter<Nivra::NativeUtils::NativeUtilsErr> : fmt::ostream_formatter {};
template <>
struct fmt::formatter<Nivra::NativeUtils::PerformanceModeState> : fmt::ostream_formatter {};
