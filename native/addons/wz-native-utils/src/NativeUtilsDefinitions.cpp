#include "NativeUtilsDefinitions.h"

#include <array>

namespace Nivra::NativeUtils {

std::ostream& operator<<(std::ostream& os, NativeUtilsErr status) {
    static constexpr std::array<const char*, 12> kNames{
        "'NoError'",         "'InternalError'",
        "'NotImplemented'",  "'NotInitialized'",
        "'InvalidArgument'", "'AlreadyStarted'",
        "'NotStarted'",      "'RecorderMaxDurationExceeded'",
        "'RecorderWriteFileFailed'", "'TroubleshootingEventNotRegistered'",
        "'TroubleshootingEventAlreadyRegistered'", "'AlreadyPaused'"};
    const auto index = static_cast<std::size_t>(status);
    if (index < kNames.size()) {
        os << kNames[index];
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const PerformanceModeState& state) {
    return os << "{IsBatterySaverEnabled: " << (state.IsBatterySaverEnabled ? 1 : 0) << "; CurrentPowerMode: '"
              << state.CurrentPowerMode << "'; IsRunningOnACPower: " << (state.IsRunningOnACPower ? 1 : 0)
              << "; BatteryLevelPercentage: " << state.BatteryLevelPercentage << "}";
}

}  // namespace Nivra::NativeUtils
