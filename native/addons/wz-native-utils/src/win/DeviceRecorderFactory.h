#pragma once
// IDeviceRecorderFactory of DeviceRecorder.
//
// Threads: any thread; no state.
#include "IDeviceRecorderFactory.h"

namespace Nivra::NativeUtils {

class DeviceRecorderFactory : public IDeviceRecorderFactory {
public:
    std::shared_ptr<IDeviceRecorder> Create(const std::wstring& filePath, const std::string& deviceName,
                                            std::uint16_t maxDurationSeconds,
                                            RecorderErrorCallback errorCallback) override;
};

}  // namespace Nivra::NativeUtils
