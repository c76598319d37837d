// The device-interface registry of the Configuration Manager: the interfaces of
// every class with their paths, devices and drivers, the interface lists in both
// character widths, and the nodes of the devices that bus drivers report.
#include "Machine.h"
#include "System.h"

#include <cfgmgr32.h>
#include <devpkey.h>
#include <sim/DeviceInterfaces.h>

#include <cwctype>

namespace {

// Keeps one process-wide list of device interfaces and answers the Configuration Manager list
// calls from it. A device reported by a bus driver first becomes a node in the device tree; if its
// hardware id is that of the virtual audio device, that device is installed too and its interface
// is tied to the node. Reporting the device missing undoes the interface and driver part but
// leaves the node behind, marked not present. Entries are identified by their exact path and
// guarded by the registry mutex, while a second mutex guards which node currently holds the
// virtual audio role. Neither mutex is held while the device tree or the virtual device is called.
struct Entry {
    sim::DeviceInterfaceInfo info;
    GUID interfaceClass{};
    std::shared_ptr<sim::InterfaceDriver> driver;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Allocated once and never deleted, so the registry stays usable for threads and static
// destructors that still run while the process exits.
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
        // A null instance id means every device; an empty string does not, as it matches only
        // entries whose own id is empty. The class has to match in both cases.
        if (entry.interfaceClass != interfaceClass ||
            (instanceId != nullptr && !sim::detail::EqualsNoCase(entry.info.instanceId, instanceId))) {
            continue;
        }
        list += entry.info.path;
        list.push_back(L'\0');
    }
    // With no match the list is this single NUL, so its size is 1 and never 0. Paths "A" and "BC"
    // give A, NUL, B, C, NUL, NUL: 6 characters.
    list.push_back(L'\0');
    return list;
}

// Writes exactly one char for each wchar_t, with '?' for anything outside ASCII, and keeps the
// NULs. The narrow list therefore has the same length as the wide one, which the A size call
// relies on.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// Common front of the four list calls. CR_SUCCESS is 0, so callers can treat any other value as
// the result to return at once. The world is set up before anything is looked up, and the pointers
// are checked before the callers dereference them.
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

constexpr const wchar_t* kVirtualAudioHardwareId = L"NivraVUSB\\NivraVad";
constexpr const char* kVirtualAudioClass = "{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}";

// The node whose function driver is the virtual audio device, while it is loaded.
std::mutex g_functionMutex;
// Empty while no node has the role. Read and written only under g_functionMutex.
std::wstring g_virtualAudioNode;

}  // namespace

namespace sim {

// Default for drivers that do not support reading: the completion runs on the calling thread
// before Read returns, with an error and no data. A caller must not hold a lock that its
// completion also takes.
void InterfaceDriver::Read(std::uint64_t, std::uint64_t, std::size_t, Completion done) {
    done(ERROR_INVALID_FUNCTION, {});
}

// Replaces each backslash of the instance id by '#' and appends the class in lower case:
// USB\VID_1\5 with {ABC} becomes \\?\USB#VID_1#5#{abc}. The case of the instance id is kept, which
// matters because the registry compares paths exactly.
std::wstring InterfacePath(const std::wstring& instanceId, const std::string& interfaceClass) {
    std::wstring path = L"\\\\?\\";
    for (wchar_t c : instanceId) {
        path.push_back(c == L'\\' ? L'#' : c);
    }
    path += L"#";
    for (char c : interfaceClass) {
        path.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
    }
    return path;
}

void ReportDeviceArrived(const ReportedDevice& device) {
    DevNodeConfig node;
    node.instanceId = device.instanceId;
    node.parent = device.parent;
    // Takes the part before the first backslash, "USB" for USB\VID_1\5. An id without a backslash
    // is taken whole, because find then returns npos.
    node.enumerator = device.instanceId.substr(0, device.instanceId.find(L'\\'));
    node.properties = {{DEVPKEY_Device_HardwareIds, device.hardwareIds},
                       {DEVPKEY_Device_CompatibleIds, device.compatibleIds},
                       {DEVPKEY_Device_DeviceDesc, device.description},
                       {DEVPKEY_Device_BusReportedDeviceDesc, device.description},
                       {DEVPKEY_Device_LocationInfo, device.location}};
    if (!device.containerId.empty()) {
        node.properties.push_back({DEVPKEY_Device_ContainerId, detail::GuidFromText(device.containerId)});
    }
    // Appended after the bus driver's own properties on purpose of lookup order:
    // CM_Get_DevNode_PropertyW takes the last entry with a matching key, so an installed driver's
    // value replaces the reported one.
    for (auto& property : detail::InstalledDriverProperties(device.instanceId, device.hardwareIds)) {
        node.properties.push_back(std::move(property));
    }
    // The node is added before any interface, so a client that sees the interface can already
    // locate its device.
    AddDevNode(node);
    const bool virtualAudio = std::any_of(device.hardwareIds.begin(), device.hardwareIds.end(), [](const auto& id) {
        return detail::EqualsNoCase(id, kVirtualAudioHardwareId);
    });
    if (!virtualAudio) {
        return;
    }
    {
        std::lock_guard lock(g_functionMutex);
        // Only one node at a time can carry the virtual audio device. A further matching device,
        // or the same one reported again, keeps its node but installs nothing.
        if (!g_virtualAudioNode.empty()) {
            return;
        }
        // The role is claimed under the lock and the installation runs after it is released, so
        // two arrivals cannot both go on to install.
        g_virtualAudioNode = device.instanceId;
    }
    auto config = detail::PackagedVirtualDevice();
    config.interfaces = {InterfacePath(device.instanceId, kVirtualAudioClass)};
    InstallVirtualDevice(config);
    GUID cls{};
    // If a driver is registered under this path after the installation, its entry is written again
    // with the node's instance id. That id is what ListOf filters by and what ReportDeviceMissing
    // uses to find the entries to remove.
    if (auto driver = detail::DriverOfInterface(config.interfaces[0], cls)) {
        AddDeviceInterface({kVirtualAudioClass, config.interfaces[0], device.instanceId}, driver);
    }
}

// Gives up the virtual audio role if this node had it, drops the device's interfaces, and marks
// its node not present. The node is kept, so it can still be located as a phantom.
void ReportDeviceMissing(const std::wstring& instanceId) {
    bool virtualAudio = false;
    {
        std::lock_guard lock(g_functionMutex);
        if (detail::EqualsNoCase(g_virtualAudioNode, instanceId)) {
            g_virtualAudioNode.clear();
            virtualAudio = true;
        }
    }
    if (virtualAudio) {
        RemoveVirtualDevice();
    }
    // Declared outside the locked block so that the last reference to a driver is dropped after
    // the mutex is free. A driver destructor that calls back into the registry would otherwise
    // block on a mutex its own thread holds.
    std::vector<std::shared_ptr<InterfaceDriver>> released;
    {
        auto& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        for (auto it = registry.entries.begin(); it != registry.entries.end();) {
            if (detail::EqualsNoCase(it->info.instanceId, instanceId)) {
                released.push_back(std::move(it->driver));
                it = registry.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    SetDevNodePresent(instanceId, false);
}

// The path is the key: an entry with the same path is replaced where it stands, keeping its place
// in the lists, and otherwise the new one goes to the end. The class text is parsed before the
// lock is taken.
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
            // Moved out before the erase, so that erasing the entry does not destroy the driver
            // under the lock.
            driver = std::move(it->driver);
            registry.entries.erase(it);
            return true;
        }
    }
    return false;
}

// Returns copies, so the caller can walk the result without the lock; later changes to the
// registry do not show in it.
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

// Writes interfaceClass only when the path is found. The returned pointer shares ownership, so the
// driver outlives the removal of its entry for as long as the caller holds it.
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

// The length is in characters, not bytes, and counts the closing NUL. It is a snapshot: an
// interface added before the list call can make a buffer of this size too small.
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
    // A buffer of exactly the list's size is enough, as the closing NUL is already counted. When
    // it is too small, nothing is written to it.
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
    // The test for null is repeated at the call below because a null device id must reach ListOf
    // as null; the empty string held here would filter out the devices instead of selecting them
    // all.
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
    // Narrowed before the size check, so bufferLength is compared in chars.
    const std::string list = Narrow(ListOf(*interfaceClassGuid, deviceId != nullptr ? id.c_str() : nullptr));
    if (list.size() > bufferLength) {
        return CR_BUFFER_SMALL;
    }
    std::copy(list.begin(), list.end(), buffer);
    return CR_SUCCESS;
}
}
