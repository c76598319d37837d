#pragma once
// The hardware values of the device id, read from WMI once they are known.
//
// Threads: any thread; one query at a time.
#include <string>

namespace Nivra::NativeUtils {

class IWMIHelper {
public:
    virtual ~IWMIHelper() = default;
    // Each is empty while WMI does not know it (and is asked again next time).
    virtual std::wstring GetDiskModel() = 0;
    virtual std::wstring GetDiskSerial() = 0;
    virtual std::wstring GetBaseBoardManufacturer() = 0;
    virtual std::wstring GetBaseBoardSerial() = 0;
};

}  // namespace Nivra::NativeUtils
