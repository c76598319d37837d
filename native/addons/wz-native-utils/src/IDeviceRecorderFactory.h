#pragma once
// Makes device recorders; nothing is opened until a recorder starts.
#include "IDeviceRecorder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IDeviceRecorderFactory {
public:
    virtual ~IDeviceRecorderFactory() = default;
    // An empty device name records the default capture device; a maximum of 0
    // seconds means 60.
    virtual std::shared_ptr<IDeviceRecorder> Create(const std::wstring& filePath, const std::string& deviceName,
                                                    std::uint16_t maxDurationSeconds,
                                                    RecorderErrorCallback errorCallback) = 0;
};

std::shared_ptr<IDeviceRecorderFactory> CreateDeviceRecorderFactory();

}  // namespace Nivra::NativeUtils
