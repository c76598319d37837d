#pragma once
// IDeviceIdHelper over an IWMIHelper, which may be absent.
//
// Threads: the JavaScript thread. The id is an identifier of the user's machine:
// it is never logged.
#include "IDeviceIdHelper.h"
#include "IWMIHelper.h"

#include <memory>

namespace Nivra::NativeUtils {

class DeviceIdHelper : public IDeviceIdHelper {
public:
    explicit DeviceIdHelper(std::shared_ptr<IWMIHelper> wmiHelper);

    std::string GetDeviceId() override;

private:
    std::shared_ptr<IWMIHelper> wmiHelper;
};

}  // namespace Nivra::NativeUtils
