// The device-interface registry of the Configuration Manager: the interfaces of
// every class with their paths, devices and drivers, and the interface lists in
// both character widths.
#include "Machine.h"
#include "System.h"

#include <cfgmgr32.h>
#include <sim/DeviceInterfaces.h>

namespace {

struct Entry {
    sim::DeviceInterfaceInfo info;
    GUID interfaceClass{};
    std::shared_ptr<sim::InterfaceDriver> driver;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& TheRegistry() {
    static Registry& registry = *new Registry;
    return registry;
}

// The paths of the class (of one device when an instance id is given), each ended
// by a NUL, the list by one more.
std::wstring ListOf(const GUID& interfaceClass, const wchar_t* instanceId) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::wstring list;
    for (const auto& entry : registry.entries) {
        if (entry.interfaceClass != interfaceClass ||
            (instanceId != nullptr && !sim::detail::EqualsNoCase(entry.info.instanceId, instanceId))) {
            continue;
        }
        list += entry.info.path;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    return list;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

CONFIGRET CheckListCall(const char* name, const void* out, const GUID* interfaceClass, ULONG flags) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail(name)) {
        return GetLastError();
    }
    if (out == nullptr || interfaceClass == nullptr) {
        return CR_INVALID_POINTER;
    }
    if (flags > CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) {
        return CR_INVALID_FLAG;
    }
    return CR_SUCCESS;
}

}  // namespace

namespace sim {

void AddDeviceInterface(const DeviceInterfaceInfo& info, std::shared_ptr<InterfaceDriver> driver) {
    Entry entry{info, detail::GuidFromText(info.interfaceClass), std::move(driver)};
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto& existing : registry.entries) {
        if (existing.info.path == info.path) {
            existing = std::move(entry);
            return;
        }
    }
    registry.entries.push_back(std::move(entry));
}

bool RemoveDeviceInterface(const std::wstring& path) {
    std::shared_ptr<InterfaceDriver> driver;  // released after the lock
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.entries.begin(); it != registry.entries.end(); ++it) {
        if (it->info.path == path) {
            driver = std::move(it->driver);
            registry.entries.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<DeviceInterfaceInfo> DeviceInterfaces() {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<DeviceInterfaceInfo> out;
    for (const auto& entry : registry.entries) {
        out.push_back(entry.info);
    }
    return out;
}

}  // namespace sim

namespace sim::detail {

std::shared_ptr<InterfaceDriver> DriverOfInterface(const std::wstring& path, GUID& interfaceClass) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.entries) {
        if (entry.info.path == path) {
            interfaceClass = entry.interfaceClass;
            return entry.driver;
        }
    }
    return nullptr;
}

}  // namespace sim::detail

extern "C" {

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_W deviceId,
                                                    ULONG flags) {
    if (CONFIGRET result = CheckListCall("CM_Get_Device_Interface_List_SizeW", length, interfaceClassGuid, flags)) {
        return result;
    }
    *length = static_cast<ULONG>(ListOf(*interfaceClassGuid, deviceId).size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W deviceId, PZZWSTR buffer,
                                               ULONG bufferLength, ULONG flags) {
    if (CONFIGRET result = CheckListCall("CM_Get_Device_Interface_ListW", buffer, interfaceClassGuid, flags)) {
        return result;
    }
    const std::wstring list = ListOf(*interfaceClassGuid, deviceId);
    if (list.size() > bufferLength) {
        return CR_BUFFER_SMALL;
    }
    std::copy(list.begin(), list.end(), buffer);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeA(PULONG length, LPGUID interfaceClassGuid, DEVINSTID_A deviceId,
                                                    ULONG flags) {
    if (CONFIGRET result = CheckListCall("CM_Get_Device_Interface_List_SizeA", length, interfaceClassGuid, flags)) {
        return result;
    }
    const std::wstring id = deviceId != nullptr ? sim::detail::WideFromUtf8(deviceId) : std::wstring();
    *length = static_cast<ULONG>(ListOf(*interfaceClassGuid, deviceId != nullptr ? id.c_str() : nullptr).size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListA(LPGUID interfaceClassGuid, DEVINSTID_A deviceId, PZZSTR buffer,
                                               ULONG bufferLength, ULONG flags) {
    if (CONFIGRET result = CheckListCall("CM_Get_Device_Interface_ListA", buffer, interfaceClassGuid, flags)) {
        return result;
    }
    const std::wstring id = deviceId != nullptr ? sim::detail::WideFromUtf8(deviceId) : std::wstring();
    const std::string list = Narrow(ListOf(*interfaceClassGuid, deviceId != nullptr ? id.c_str() : nullptr));
    if (list.size() > bufferLength) {
        return CR_BUFFER_SMALL;
    }
    std::copy(list.begin(), list.end(), buffer);
    return CR_SUCCESS;
}
}
