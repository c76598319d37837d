#include "win/DeviceRecorderFactory.h"

#include "win/DeviceRecorder.h"

namespace Nivra::NativeUtils {

std::shared_ptr<IDeviceRecorderFactory> CreateDeviceRecorderFactory() {
    return std::make_shared<DeviceRecorderFactory>();
}

std::shared_ptr<IDeviceRecorder> DeviceRecorderFactory::Create(const std::wstring& filePath,
                                                               const std::string& deviceName,
                                                               std::uint16_t maxDurationSeconds,
                                                               RecorderErrorCallback errorCallback) {
    return std::make_shared<DeviceRecorder>(filePath, deviceName, maxDurationSeconds, std::move(errorCallback));
}

}  // namespace Nivra::NativeUtils
