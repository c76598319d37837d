#include "win/DeviceIdHelper.h"

#include "MemoryUtils/StringConversions.h"
#include "win/WMIHelperImpl.h"

namespace Nivra::NativeUtils {

std::shared_ptr<IDeviceIdHelper> CreateDeviceIdHelper() {
    return std::make_shared<DeviceIdHelper>(WMIHelperImpl::Create());
}

DeviceIdHelper::DeviceIdHelper(std::shared_ptr<IWMIHelper> wmiHelper) : wmiHelper(std::move(wmiHelper)) {}

std::string DeviceIdHelper::GetDeviceId() {
    if (!wmiHelper) {
        return {};
    }
    const std::wstring baseBoardSerial = wmiHelper->GetBaseBoardSerial();
    const std::wstring baseBoardManufacturer = wmiHelper->GetBaseBoardManufacturer();
    const std::wstring diskSerial = wmiHelper->GetDiskSerial();
    const std::wstring diskModel = wmiHelper->GetDiskModel();
    return Utils::WideToUtf8(diskModel + diskSerial + baseBoardManufacturer + baseBoardSerial);
}

}  // namespace Nivra::NativeUtils
