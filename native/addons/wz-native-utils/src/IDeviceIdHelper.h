#pragma once
// The machine's device id: disk model and serial number, baseboard maker and
// serial number, joined as they are.
//
// Threads: the JavaScript thread.
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IDeviceIdHelper {
public:
    virtual ~IDeviceIdHelper() = default;
    // UTF-8; empty when WMI was not reachable at creation.
    virtual std::string GetDeviceId() = 0;
};

std::shared_ptr<IDeviceIdHelper> CreateDeviceIdHelper();

}  // namespace Nivra::NativeUtils
