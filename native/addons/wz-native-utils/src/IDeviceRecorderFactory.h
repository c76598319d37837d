#pragma once
// Makes device recorders.
#include "IDeviceRecorder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IDeviceRecorderFactory {
public:
    virtual ~IDeviceRecorderFactory() = default;
    // Empty when the recorder cannot be made.
    virtual std::shared_ptr<IDeviceRecorder> Create(const std::wstring& filePath, const std::string& deviceName,
                                                    std::uint16_t maxDurationSeconds,
                                                    RecorderErrorCallback callback) = 0;
};

}  // namespace Nivra::NativeUtils
