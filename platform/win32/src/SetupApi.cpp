// SetupAPI's device side: device information sets over the device tree, their
// registry properties and keys, the removal of devices and the setup text log.
#include "Machine.h"
#include "System.h"

#include <cfgmgr32.h>
#include <devpkey.h>
#include <newdev.h>
#include <setupapi.h>
#include <sim/DriverPackage.h>
#include <sim/Registry.h>

#include <cstdarg>
#include <cstdio>
#include <set>

namespace {

// Keeps instance ids instead of copies of the devices, so each call looks up the current state of
// a node. Ids are only appended once the set is handed out, which keeps the positions stored in
// callers' elements valid.
struct DeviceInfoSet {
    GUID classGuid{};
    std::vector<std::wstring> instanceIds;
};

struct Sets {
    std::mutex mutex;
    std::set<DeviceInfoSet*> live;
};

Sets& TheSets() {
    // Never destroyed, so a set can still be released during process exit.
    static Sets& sets = *new Sets;
    return sets;
}

struct TextLog {
    std::mutex mutex;
    std::vector<sim::SetupLogLine> lines;
};

TextLog& TheLog() {
    static TextLog& log = *new TextLog;
    return log;
}

// Each thread has its own token, starting at 0. SetupWriteTextLog does not read it: the caller
// passes the token to log under.
thread_local SP_LOG_TOKEN t_logToken = 0;

constexpr const wchar_t* kClassKey = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const wchar_t* kEnumKey = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const wchar_t* kEndpointPrefix = L"SWD\\MMDEVAPI\\";

// Runs the body on a live set, or fails with ERROR_INVALID_HANDLE.
template <typename Body>
BOOL WithSet(HDEVINFO handle, Body body) {
    // The lock is held while the body runs, so the set cannot be destroyed under it. The body must
    // not call WithSet, NewSet or SetupDiDestroyDeviceInfoList, as the mutex is not recursive and
    // the thread would block on itself.
    auto& sets = TheSets();
    std::lock_guard lock(sets.mutex);
    auto* set = static_cast<DeviceInfoSet*>(handle);
    if (!sets.live.count(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return body(*set);
}

// A null class leaves the GUID all zero. The set belongs to the caller, who releases it with
// SetupDiDestroyDeviceInfoList.
HDEVINFO NewSet(const GUID* classGuid) {
    auto* set = new DeviceInfoSet;
    if (classGuid != nullptr) {
        set->classGuid = *classGuid;
    }
    auto& sets = TheSets();
    std::lock_guard lock(sets.mutex);
    sets.live.insert(set);
    return set;
}

// The result points into the node's own property list, so the node must outlive it. If a key
// occurs twice, the first entry wins.
const sim::DevNodeProperty* Find(const sim::DevNodeConfig& node, const DEVPROPKEY& key) {
    for (const auto& property : node.properties) {
        if (property.key == key) {
            return &property;
        }
    }
    return nullptr;
}

// A missing class property and one that does not hold a GUID both give GUID_NULL, so such a node
// matches no ordinary class filter.
GUID ClassOf(const sim::DevNodeConfig& node) {
    const auto* property = Find(node, DEVPKEY_Device_ClassGuid);
    const auto* guid = property != nullptr ? std::get_if<GUID>(&property->value) : nullptr;
    return guid != nullptr ? *guid : GUID_NULL;
}

bool FillData(const std::vector<std::wstring>& ids, std::size_t index, PSP_DEVINFO_DATA data) {
    const auto node = sim::detail::DevNodeOf(ids[index]);
    if (!node) {
        return false;
    }
    data->ClassGuid = ClassOf(*node);
    DEVINST devInst = 0;
    // The phantom flag lets the lookup find devices that are known but not present. If it fails,
    // DevInst stays 0.
    CM_Locate_DevNodeW(&devInst, const_cast<wchar_t*>(node->instanceId.c_str()), CM_LOCATE_DEVNODE_PHANTOM);
    data->DevInst = devInst;
    // Links the caller's element to its id: position 0 is stored as 1, which leaves 0 to mean an
    // element that was never filled. IdOf subtracts the one again.
    data->Reserved = index + 1;
    return true;
}

// The instance id of a device of the set, by the element the set handed out.
std::optional<std::wstring> IdOf(const DeviceInfoSet& set, PSP_DEVINFO_DATA data) {
    // With three ids in the set, the values 1 to 3 are accepted and 0 or 4 is refused, so the
    // index below stays in range.
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved == 0 ||
        data->Reserved > set.instanceIds.size()) {
        return std::nullopt;
    }
    return set.instanceIds[data->Reserved - 1];
}

// A registry value of the property: REG_SZ or REG_MULTI_SZ with its NULs.
std::optional<std::pair<DWORD, std::wstring>> PropertyOf(const sim::DevNodeConfig& node, DWORD property) {
    // The enumerator is a field of the node and not one of its properties, so it is answered
    // before the table is consulted.
    if (property == SPDRP_ENUMERATOR_NAME) {
        return node.enumerator.empty() ? std::nullopt : std::optional(std::pair{REG_SZ, node.enumerator + L'\0'});
    }
    static const std::map<DWORD, DEVPROPKEY> keys{
        {SPDRP_DEVICEDESC, DEVPKEY_Device_DeviceDesc}, {SPDRP_HARDWAREID, DEVPKEY_Device_HardwareIds},
        {SPDRP_COMPATIBLEIDS, DEVPKEY_Device_CompatibleIds}, {SPDRP_SERVICE, DEVPKEY_Device_Service},
        {SPDRP_CLASS, DEVPKEY_Device_Class}, {SPDRP_CLASSGUID, DEVPKEY_Device_ClassGuid},
        {SPDRP_DRIVER, DEVPKEY_Device_Driver}, {SPDRP_MFG, DEVPKEY_Device_Manufacturer},
        {SPDRP_FRIENDLYNAME, DEVPKEY_Device_FriendlyName}, {SPDRP_LOCATION_INFORMATION, DEVPKEY_Device_LocationInfo}};
    // A property outside the table and one that the node lacks both end as nullopt; the caller
    // reports them as ERROR_INVALID_DATA.
    const auto key = keys.find(property);
    const auto* found = key != keys.end() ? Find(node, key->second) : nullptr;
    if (found == nullptr) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::wstring>(&found->value)) {
        // The NUL is added to the string itself so that the size computed from it includes the
        // terminator, as registry data does.
        return std::pair{REG_SZ, *text + L'\0'};
    }
    if (const auto* texts = std::get_if<std::vector<std::wstring>>(&found->value)) {
        // Each text gets its own NUL and the list one more: "A" and "BC" become A, NUL, B, C, NUL,
        // NUL, six units. An empty list is a single NUL.
        std::wstring list;
        for (const auto& text : *texts) {
            list += text + L'\0';
        }
        return std::pair{REG_MULTI_SZ, list + L'\0'};
    }
    if (const auto* guid = std::get_if<GUID>(&found->value)) {
        // A GUID in text form takes 38 characters and a NUL, so 40 is enough. Building a wstring
        // from the buffer drops that NUL, which is why it is added again.
        wchar_t text[40];
        StringFromGUID2(*guid, text, 40);
        return std::pair{REG_SZ, std::wstring(text) + L'\0'};
    }
    return std::nullopt;
}

// Takes the node out of the machine: an audio endpoint's node takes its endpoint.
bool Uninstall(const std::wstring& instanceId) {
    // Endpoint nodes are recognised by prefix, without regard to case, and what follows the prefix
    // is the endpoint id. The size test demands at least one character after it.
    const std::wstring prefix = kEndpointPrefix;
    if (instanceId.size() > prefix.size() && sim::detail::EqualsNoCase(instanceId.substr(0, prefix.size()), prefix)) {
        const std::wstring id = instanceId.substr(prefix.size());
        sim::RemoveEndpoint(id);
        auto& machine = sim::detail::Machine::Get();
        std::lock_guard lock(machine.mutex);
        // Success means that an entry with this id was still in the machine's list at this point.
        return std::erase_if(machine.endpoints,
                             [&](const auto& e) { return sim::detail::EqualsNoCase(e->config.id, id); }) != 0;
    }
    const auto node = sim::detail::DevNodeOf(instanceId);
    if (!node) {
        return false;
    }
    // The Driver value is the path of the driver's key below the class key. That key is deleted
    // before the node, and the result of the deletion does not affect the outcome.
    if (const auto* driver = Find(*node, DEVPKEY_Device_Driver)) {
        if (const auto* key = std::get_if<std::wstring>(&driver->value)) {
            sim::DeleteRegistryKey(L"HKEY_LOCAL_MACHINE\\" + std::wstring(kClassKey) + *key);
        }
    }
    return sim::RemoveDevNode(node->instanceId);
}

}  // namespace

namespace sim {

std::vector<SetupLogLine> SetupTextLog() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    return log.lines;
}

void ClearSetupTextLog() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.lines.clear();
}

}  // namespace sim

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
    sim::detail::EnsureWorld();
    if (sim::ApiShouldFail("SetupDiGetClassDevsW")) {
        return INVALID_HANDLE_VALUE;
    }
    // Interface and profile queries are refused, and a class is required unless DIGCF_ALLCLASSES
    // is given. The class comparison in the loop relies on this, since it dereferences classGuid
    // without a test.
    if ((flags & (DIGCF_DEVICEINTERFACE | DIGCF_PROFILE)) != 0 ||
        (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring filter = enumerator != nullptr ? enumerator : L"";
    std::vector<std::wstring> ids;
    for (const auto& node : sim::detail::DevNodes()) {
        if ((flags & DIGCF_PRESENT) != 0 && !node.present) {
            continue;
        }
        if ((flags & DIGCF_ALLCLASSES) == 0 && ClassOf(node) != *classGuid) {
            continue;
        }
        // The enumerator argument may name a whole bus, such as USB, or one complete instance id.
        // An empty string filters nothing, just like null.
        if (!filter.empty() && !sim::detail::EqualsNoCase(node.enumerator, filter) &&
            !sim::detail::EqualsNoCase(node.instanceId, filter)) {
            continue;
        }
        ids.push_back(node.instanceId);
    }
    HDEVINFO set = NewSet(classGuid != nullptr && (flags & DIGCF_ALLCLASSES) == 0 ? classGuid : nullptr);
    // The set is already registered but its handle has not been returned yet, so filling it
    // without the lock disturbs no other caller.
    static_cast<DeviceInfoSet*>(set)->instanceIds = std::move(ids);
    return set;
}

HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND) {
    if (sim::ApiShouldFail("SetupDiCreateDeviceInfoList")) {
        return INVALID_HANDLE_VALUE;
    }
    return NewSet(classGuid);
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    auto& sets = TheSets();
    std::lock_guard lock(sets.mutex);
    auto* set = static_cast<DeviceInfoSet*>(handle);
    // Removal and deletion happen under the lock that WithSet holds during its body, so no call is
    // still using the set when it is deleted.
    if (sets.live.erase(set) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete set;
    return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
    return WithSet(handle, [&](DeviceInfoSet& set) {
        if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // A device removed since the set was made is passed over, as setup does.
        for (std::size_t i = 0, seen = 0; i < set.instanceIds.size(); ++i) {
            if (!sim::detail::DevNodeOf(set.instanceIds[i]) && set.instanceIds[i].rfind(kEndpointPrefix, 0) != 0) {
                continue;
            }
            // The index counts the devices that remain, not positions in the set. With ids A, B, C
            // and B removed, index 1 reaches C at position 2, and its element stores 3.
            if (seen++ == index) {
                return FillData(set.instanceIds, i, data) ? TRUE : FALSE;
            }
        }
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    });
}

BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO handle, PCWSTR instanceId, HWND, DWORD, PSP_DEVINFO_DATA data) {
    if (sim::ApiShouldFail("SetupDiOpenDeviceInfoW")) {
        return FALSE;
    }
    // A null id is treated like an unknown one. The error is set inside the body, so an invalid
    // handle is reported ahead of a missing device.
    const auto node = instanceId != nullptr ? sim::detail::DevNodeOf(instanceId) : std::nullopt;
    return WithSet(handle, [&](DeviceInfoSet& set) {
        if (!node) {
            SetLastError(ERROR_NO_SUCH_DEVINST);
            return FALSE;
        }
        // Checked before the id is appended, so a failing call leaves the set as it was.
        if (data != nullptr && data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // Ids are not compared with those already there: opening the same device twice adds a
        // second element with its own position.
        set.instanceIds.push_back(node->instanceId);
        if (data != nullptr) {
            FillData(set.instanceIds, set.instanceIds.size() - 1, data);
        }
        return TRUE;
    });
}

BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO handle, LPCSTR instanceId, HWND parent, DWORD flags,
                                   PSP_DEVINFO_DATA data) {
    const std::wstring wide = instanceId != nullptr ? sim::detail::WideFromUtf8(instanceId) : std::wstring();
    // Null is passed on as null, so both variants fail in the same way. The converted string has
    // to live until the call returns, hence the local.
    return SetupDiOpenDeviceInfoW(handle, instanceId != nullptr ? wide.c_str() : nullptr, parent, flags, data);
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA data, PWSTR id, DWORD idSize,
                                        PDWORD requiredSize) {
    return WithSet(handle, [&](DeviceInfoSet& set) {
        const auto instance = IdOf(set, data);
        if (!instance) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Sizes are in characters and include the NUL: an id of 6 characters needs 7. The size is
        // written even when the call then fails, so a first call with a null buffer can ask for
        // it.
        if (requiredSize != nullptr) {
            *requiredSize = static_cast<DWORD>(instance->size() + 1);
        }
        if (id == nullptr || idSize < instance->size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(instance->c_str(), instance->c_str() + instance->size() + 1, id);
        return TRUE;
    });
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                              PDWORD regDataType, PBYTE buffer, DWORD bufferSize,
                                              PDWORD requiredSize) {
    if (sim::ApiShouldFail("SetupDiGetDeviceRegistryPropertyW")) {
        return FALSE;
    }
    return WithSet(handle, [&](DeviceInfoSet& set) {
        const auto instance = IdOf(set, data);
        if (!instance) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const auto node = sim::detail::DevNodeOf(*instance);
        const auto value = node ? PropertyOf(*node, property) : std::nullopt;
        if (!value) {
            // Tells a device that has since been removed from one that exists but has no such
            // value.
            SetLastError(node ? ERROR_INVALID_DATA : ERROR_NO_SUCH_DEVINST);
            return FALSE;
        }
        // Callers expect two-byte units whatever the width of wchar_t. "USB" with its NUL is 4
        // units, so 8 bytes are reported and copied.
        const std::u16string units = sim::detail::ToUtf16(value->second);
        const DWORD bytes = static_cast<DWORD>(units.size() * sizeof(char16_t));
        if (regDataType != nullptr) {
            *regDataType = value->first;
        }
        if (requiredSize != nullptr) {
            *requiredSize = bytes;
        }
        // Type and size are already set at this point, so a caller can probe with a null buffer
        // and call again with the right size.
        if (buffer == nullptr || bufferSize < bytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(buffer, units.data(), bytes);
        return TRUE;
    });
}

HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD scope, DWORD, DWORD keyType,
                                 REGSAM desired) {
    // The path is worked out under the set lock, but the key is opened after its release. That
    // keeps registry work out of the locked part.
    std::wstring path;
    const BOOL found = WithSet(handle, [&](DeviceInfoSet& set) {
        const auto instance = IdOf(set, data);
        if (!instance || scope != DICS_FLAG_GLOBAL || (keyType != DIREG_DEV && keyType != DIREG_DRV)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const auto node = sim::detail::DevNodeOf(*instance);
        if (!node) {
            SetLastError(ERROR_NO_SUCH_DEVINST);
            return FALSE;
        }
        // DIREG_DEV leads to the device's own parameters below Enum. DIREG_DRV goes through the
        // Driver property to the class key, and a device without that property has no such key.
        if (keyType == DIREG_DEV) {
            path = kEnumKey + node->instanceId + L"\\Device Parameters";
            return TRUE;
        }
        const auto* driver = Find(*node, DEVPKEY_Device_Driver);
        const auto* key = driver != nullptr ? std::get_if<std::wstring>(&driver->value) : nullptr;
        if (key == nullptr) {
            SetLastError(ERROR_KEY_DOES_NOT_EXIST);
            return FALSE;
        }
        path = kClassKey + *key;
        return TRUE;
    });
    HKEY key = nullptr;
    // When the body failed, the registry is not touched and its error code stands. The code is
    // replaced only if the path was found but the key did not open.
    if (!found || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, desired, &key) != ERROR_SUCCESS) {
        if (found) {
            SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        }
        return INVALID_HANDLE_VALUE_HKEY;
    }
    return key;
}

BOOL WINAPI DiUninstallDevice(HWND, HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD flags, BOOL* needReboot) {
    if (needReboot != nullptr) {
        *needReboot = FALSE;
    }
    if (sim::ApiShouldFail("DiUninstallDevice")) {
        return FALSE;
    }
    std::optional<std::wstring> instance;
    // The id is copied out and the lock released before Uninstall changes the machine. For a dead
    // handle the instance stays empty, and the check below turns its error into
    // ERROR_INVALID_PARAMETER.
    WithSet(handle, [&](DeviceInfoSet& set) {
        instance = IdOf(set, data);
        return TRUE;
    });
    if (!instance || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The set keeps the id of the removed device, so the positions of its other elements do not
    // shift.
    if (!Uninstall(*instance)) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    return TRUE;
}

SP_LOG_TOKEN WINAPI SetupGetThreadLogToken() { return t_logToken; }

void WINAPI SetupSetThreadLogToken(SP_LOG_TOKEN token) { t_logToken = token; }

void SetupWriteTextLog(SP_LOG_TOKEN token, DWORD category, DWORD flags, LPCSTR format, ...) {
    if (token == LOGTOKEN_NO_LOG || format == nullptr) {
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and a NUL. Formatting comes before the lock, so
    // threads wait for each other only while a line is appended.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.lines.push_back({token, category, flags, text});
}
}
