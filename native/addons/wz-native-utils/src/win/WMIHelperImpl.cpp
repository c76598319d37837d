#include "win/WMIHelperImpl.h"

#include "Logging/Logging.h"

#include <objbase.h>

#include <stdexcept>

namespace Nivra::NativeUtils {

namespace {

constexpr wchar_t kDiskDrive[] = L"Win32_DiskDrive";
constexpr wchar_t kBaseBoard[] = L"Win32_BaseBoard";
constexpr LONG kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;

// A COM failure without a message, as a null connection raises it.
struct ComError {
    HRESULT result;
};

std::wstring FirstStringProperty(IWbemServices& services, const std::wstring& query, const std::wstring& property) {
    const auto objects = Win::ExecWql(services, query, kQueryFlags);
    return objects.empty() ? std::wstring() : WMIHelperImpl::GetStringProperty(*objects.front(), property);
}

}  // namespace

std::shared_ptr<WMIHelperImpl> WMIHelperImpl::Create() {
    try {
        auto helper = std::make_shared<WMIHelperImpl>();
        helper->LoadSystemDisk();
        return helper;
    } catch (const std::exception& error) {
        NIVRA_LOG_ERROR("WMIHelperImpl::Create: Failed. error: {}.", error.what());
    } catch (...) {
        NIVRA_LOG_ERROR("WMIHelperImpl::Create: Failed. Unknown error.");
    }
    return nullptr;
}

std::wstring WMIHelperImpl::GetDiskModel() { return GetProperty(kDiskDrive, L"Model"); }
std::wstring WMIHelperImpl::GetDiskSerial() { return GetProperty(kDiskDrive, L"SerialNumber"); }
std::wstring WMIHelperImpl::GetBaseBoardManufacturer() { return GetProperty(kBaseBoard, L"Manufacturer"); }
std::wstring WMIHelperImpl::GetBaseBoardSerial() { return GetProperty(kBaseBoard, L"SerialNumber"); }

std::wstring WMIHelperImpl::GetStringProperty(IWbemClassObject& object, const std::wstring& property) {
    Win::ScopedVariant value;
    if (FAILED(object.Get(property.c_str(), 0, &value, nullptr, nullptr))) {
        return {};
    }
    if ((*value).vt == VT_I4) {
        return std::to_wstring((*value).lVal);
    }
    if ((*value).vt == VT_BSTR && (*value).bstrVal != nullptr) {
        return std::wstring((*value).bstrVal, SysStringLen((*value).bstrVal));
    }
    return {};
}

std::wstring WMIHelperImpl::GetProperty(const std::wstring& className, const std::wstring& property) {
    std::lock_guard lock(cacheMutex);
    auto& value = cache[className][property];
    if (value.empty()) {
        const Win::ComApartmentScope apartment(COINIT_APARTMENTTHREADED);
        value = QueryProperty(className, property);
    }
    return value;
}

std::wstring WMIHelperImpl::QueryProperty(const std::wstring& className, const std::wstring& property) {
    const Services services = Connect();
    if (!services) {
        return {};
    }
    return FirstStringProperty(*services, L"select * from " + className, property);
}

WMIHelperImpl::Services WMIHelperImpl::Connect() {
    IWbemLocator* rawLocator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&rawLocator)))) {
        return nullptr;
    }
    const Win::ScopedCom<IWbemLocator> locator(rawLocator);
    const Win::ScopedBstr root(L"ROOT\\CIMV2");
    IWbemServices* rawServices = nullptr;
    if (FAILED(locator->ConnectServer(root.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices))) {
        return nullptr;
    }
    Services services(rawServices);
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))) {
        return nullptr;
    }
    return services;
}

std::wstring WMIHelperImpl::FindSystemDiskIndex(IWbemServices* services) {
    if (services == nullptr) {
        return {};
    }
    for (const auto& disk : Win::ExecWql(*services, std::wstring(L"select * from ") + kDiskDrive, kQueryFlags)) {
        // Device ids such as "\\.\PHYSICALDRIVE0" hold backslashes, which an object
        // path escapes.
        const std::wstring diskId = GetStringProperty(*disk, L"DeviceID");
        const auto partitions = Win::ExecWql(*services,
                                             L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='" + Win::WqlEscaped(diskId) +
                                                 L"'} WHERE AssocClass = Win32_DiskDriveToDiskPartition",
                                             kQueryFlags);
        for (const auto& partition : partitions) {
            const std::wstring partitionId = GetStringProperty(*partition, L"DeviceID");
            if (partitionId.empty()) {
                continue;
            }
            const auto logicalDisks =
                Win::ExecWql(*services,
                             L"ASSOCIATORS OF {Win32_DiskPartition.DeviceID='" + Win::WqlEscaped(partitionId) +
                                 L"'} WHERE AssocClass = Win32_LogicalDiskToPartition",
                             kQueryFlags);
            for (const auto& logicalDisk : logicalDisks) {
                const std::wstring systemDrive =
                    FirstStringProperty(*services, L"select * from Win32_OperatingSystem", L"SystemDrive");
                if (GetStringProperty(*logicalDisk, L"Name") == systemDrive) {
                    return GetStringProperty(*disk, L"Index");
                }
            }
        }
    }
    return {};
}

void WMIHelperImpl::LoadSystemDisk() {
    const Win::ComApartmentScope apartment(COINIT_APARTMENTTHREADED);
    const Services services = Connect();
    const std::wstring index = FindSystemDiskIndex(services.get());
    if (!services) {
        throw ComError{E_POINTER};
    }
    const auto disks =
        Win::ExecWql(*services, std::wstring(L"select * from ") + kDiskDrive + L" where index=" + index, kQueryFlags);
    if (disks.empty()) {
        return;
    }
    std::lock_guard lock(cacheMutex);
    cache[kDiskDrive][L"Model"] = GetStringProperty(*disks.front(), L"Model");
    cache[kDiskDrive][L"SerialNumber"] = GetStringProperty(*disks.front(), L"SerialNumber");
}

}  // namespace Nivra::NativeUtils
