// The registry of the simulated machine: two trees of keys with typed values.
#include "Internal.h"
#include "System.h"

#include <sim/Faults.h>
#include <sim/Registry.h>
#include <winreg.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using sim::RegistryValue;
using sim::detail::CaseLess;

// One node of a tree. Names compare without case through CaseLess, while name keeps the spelling
// first used. An open handle shares ownership, so a node can outlive its place in the tree;
// deleted then tells the handle's user.
struct Key {
    std::wstring name;
    std::map<std::wstring, std::shared_ptr<Key>, CaseLess> subkeys;
    std::map<std::wstring, RegistryValue, CaseLess> values;
    bool deleted = false;
};

// What a handle stands for. The rights belong to the handle, not the key, so two handles to one
// key can differ in what they allow.
struct OpenKey {
    std::shared_ptr<Key> key;
    REGSAM access = 0;
};

// The mutex guards both trees and the handle table. It is not recursive, so the helpers that take
// a Registry& expect it to be held and do not lock it.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<Key> machine = std::make_shared<Key>();
    std::shared_ptr<Key> user = std::make_shared<Key>();
    std::map<std::uintptr_t, OpenKey> open;
    // Grows by 4 with each handle (0x1000, 0x1004, ...) and is never set back, so a closed
    // handle's value does not come to name another key.
    std::uintptr_t nextHandle = 0x1000;
};

// Never destroyed: keys are closed also by users that end while the process exits.
Registry& Reg() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    static Registry& registry = *new Registry;
    return registry;
}

std::vector<std::wstring> Split(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (wchar_t c : path) {
        if (c == L'\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// Marks the whole subtree, since a handle may be open on any descendant and Resolve looks only at
// the flag of the handle's own key.
void MarkDeleted(Key& key) {
    key.deleted = true;
    for (auto& [name, child] : key.subkeys) {
        MarkDeleted(*child);
    }
}

// Under the registry's lock: the key a handle names with its rights, or an error.
LSTATUS Resolve(Registry& reg, HKEY handle, OpenKey& out) {
    // The two predefined roots are not in the handle table. They carry all rights and lead to the
    // present tree, also after ClearRegistry has replaced it.
    if (handle == HKEY_LOCAL_MACHINE) {
        out = {reg.machine, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    if (handle == HKEY_CURRENT_USER) {
        out = {reg.user, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = reg.open.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == reg.open.end()) {
        return ERROR_INVALID_HANDLE;
    }
    // The handle is still in the table and has to be closed, but no work is done on its key.
    if (it->second.key->deleted) {
        return ERROR_KEY_DELETED;
    }
    out = it->second;
    return ERROR_SUCCESS;
}

// Follows the path one part at a time. Without create, a missing part gives null; with create,
// missing parts are added and the result is never null. An empty path gives the starting key
// itself.
std::shared_ptr<Key> Walk(std::shared_ptr<Key> key, const std::wstring& path, bool create, bool* created = nullptr) {
    for (const auto& part : Split(path)) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            if (!create) {
                return nullptr;
            }
            auto child = std::make_shared<Key>();
            child->name = part;
            it = key->subkeys.emplace(part, child).first;
            // Set when any part had to be made, not just the last. It is never set to false here,
            // so the caller initialises it.
            if (created != nullptr) {
                *created = true;
            }
        }
        key = it->second;
    }
    return key;
}

HKEY AddOpen(Registry& reg, std::shared_ptr<Key> key, REGSAM access) {
    const std::uintptr_t value = reg.nextHandle;
    reg.nextHandle += 4;
    reg.open.emplace(value, OpenKey{std::move(key), access});
    return reinterpret_cast<HKEY>(value);
}

// "HKEY_LOCAL_MACHINE\..." or "HKLM\..." to the root and the rest.
std::shared_ptr<Key> RootOf(Registry& reg, const std::wstring& path, std::wstring& rest) {
    // HKLM\Software\App splits into HKLM and Software\App. Without a backslash the whole text is
    // the root and the rest is empty.
    const auto slash = path.find(L'\\');
    const std::wstring root = path.substr(0, slash);
    rest = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    if (sim::detail::EqualsNoCase(root, L"HKEY_LOCAL_MACHINE") || sim::detail::EqualsNoCase(root, L"HKLM")) {
        return reg.machine;
    }
    if (sim::detail::EqualsNoCase(root, L"HKEY_CURRENT_USER") || sim::detail::EqualsNoCase(root, L"HKCU")) {
        return reg.user;
    }
    return nullptr;
}

// Turns a stored type into its RRF_RT_* bit so that it can be tested against the caller's flags. A
// type outside this list gives 0 and so matches no flags.
DWORD RestrictionOf(DWORD type) {
    switch (type) {
        case REG_NONE: return RRF_RT_REG_NONE;
        case REG_SZ: return RRF_RT_REG_SZ;
        case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY: return RRF_RT_REG_BINARY;
        case REG_DWORD: return RRF_RT_REG_DWORD;
        case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
        case REG_QWORD: return RRF_RT_REG_QWORD;
        default: return 0;
    }
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The size protocol shared by both value queries. The type is written first, so it is known even
// when the data does not fit.
LSTATUS CopyOut(const std::vector<BYTE>& bytes, DWORD type, LPDWORD typeOut, BYTE* data, LPDWORD size) {
    if (typeOut != nullptr) {
        *typeOut = type;
    }
    // Without a size only the type can be asked for; a data buffer of unknown length is refused.
    if (size == nullptr) {
        return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    const auto needed = static_cast<DWORD>(bytes.size());
    // A size query: the caller learns the number of bytes and calls again with a buffer.
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part. For a value of 6 bytes and a buffer of 4, the data stays
    // untouched and the size becomes 6.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// A failure made by a test answers its error as the call's status.
bool Failing(const char* name, LSTATUS& status) {
    if (!sim::ApiShouldFail(name)) {
        return false;
    }
    // Registry calls return their error instead of leaving it in the last error, so it is fetched
    // from there.
    status = static_cast<LSTATUS>(GetLastError());
    return true;
}


// Runs the call's work on the key the handle names, under the registry's lock,
// once a failure made by a test and the handle's own errors are ruled out.
template <typename Work>
LSTATUS OnKey(const char* name, HKEY handle, Work work) {
    // The work runs with the lock held, so it must use the Registry& it receives and must not call
    // the functions of namespace sim below, which lock again.
    LSTATUS status;
    if (Failing(name, status)) {
        return status;
    }
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    OpenKey open;
    if ((status = Resolve(reg, handle, open)) != ERROR_SUCCESS) {
        return status;
    }
    return work(reg, open);
}
}  // namespace

extern "C" {

// A null or empty subkey opens a second handle to the same key. Missing keys are not created.
LSTATUS WINAPI RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnKey("RegOpenKeyExW", root, [&](Registry& reg, OpenKey& base) -> LSTATUS {
        auto key = Walk(base.key, subKey != nullptr ? subKey : L"", false);
        if (!key) {
            return ERROR_FILE_NOT_FOUND;
        }
        *result = AddOpen(reg, key, desired);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnKey("RegCreateKeyExW", root, [&](Registry& reg, OpenKey& base) -> LSTATUS {
        bool created = false;
        auto key = Walk(base.key, subKey != nullptr ? subKey : L"", true, &created);
        // 1 is REG_CREATED_NEW_KEY and 2 is REG_OPENED_EXISTING_KEY. Creating A\B below an
        // existing A still gives 1.
        if (disposition != nullptr) {
            *disposition = created ? 1 : 2;
        }
        *result = AddOpen(reg, key, desired);
        return ERROR_SUCCESS;
    });
}

// Does not go through OnKey: Resolve answers ERROR_KEY_DELETED for a deleted key, and its handle
// must still be closable.
LSTATUS WINAPI RegCloseKey(HKEY key) {
    LSTATUS status;
    if (Failing("RegCloseKey", status)) {
        return status;
    }
    // Closing a predefined root succeeds and changes nothing, so it can be used again afterwards.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS;
    }
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    return reg.open.erase(reinterpret_cast<std::uintptr_t>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Lengths of names are in characters without the terminator, those of data in bytes. A caller
// sizing a name buffer for RegEnumKeyExW therefore adds 1 to the longest subkey name.
LSTATUS WINAPI RegQueryInfoKeyW(HKEY handle, LPWSTR, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                                FILETIME* lastWriteTime) {
    return OnKey("RegQueryInfoKeyW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        if ((open.access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        const Key& key = *open.key;
        DWORD longestKey = 0;
        for (const auto& [name, child] : key.subkeys) {
            longestKey = std::max(longestKey, static_cast<DWORD>(child->name.size()));
        }
        DWORD longestName = 0;
        DWORD longestData = 0;
        for (const auto& [name, value] : key.values) {
            longestName = std::max(longestName, static_cast<DWORD>(name.size()));
            longestData = std::max(longestData, static_cast<DWORD>(value.data.size()));
        }
        // Each output is optional. Classes, security descriptors and write times are not kept, so
        // they are reported as 0.
        if (classLength != nullptr) *classLength = 0;
        if (subKeys != nullptr) *subKeys = static_cast<DWORD>(key.subkeys.size());
        if (maxSubKeyLength != nullptr) *maxSubKeyLength = longestKey;
        if (maxClassLength != nullptr) *maxClassLength = 0;
        if (values != nullptr) *values = static_cast<DWORD>(key.values.size());
        if (maxValueNameLength != nullptr) *maxValueNameLength = longestName;
        if (maxValueLength != nullptr) *maxValueLength = longestData;
        if (securityDescriptor != nullptr) *securityDescriptor = 0;
        if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR,
                             LPDWORD classLength, FILETIME* lastWriteTime) {
    if (name == nullptr || nameLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnKey("RegEnumKeyExW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        if ((open.access & KEY_ENUMERATE_SUB_KEYS) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        // The index is a position in the map's sorted order, so adding or deleting a subkey
        // between calls shifts those behind it. The first index past the end tells the caller to
        // stop.
        if (index >= open.key->subkeys.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        auto it = open.key->subkeys.begin();
        std::advance(it, index);
        const std::wstring& found = it->second->name;
        // The length includes the terminator on the way in but not on the way out: App needs 4 and
        // reports 3. When it is too small, the length is left as it was.
        if (found.size() + 1 > *nameLength) {
            return ERROR_MORE_DATA;
        }
        std::wmemcpy(name, found.c_str(), found.size() + 1);
        *nameLength = static_cast<DWORD>(found.size());
        if (classLength != nullptr) *classLength = 0;
        if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegQueryValueExW(HKEY handle, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return OnKey("RegQueryValueExW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        if ((open.access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        // A null name means the key's default value, stored under the empty name.
        auto it = open.key->values.find(valueName != nullptr ? valueName : L"");
        if (it == open.key->values.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        // The bytes go out just as they were stored; unlike RegGetValueW, this call adds no
        // terminator to strings.
        return CopyOut(it->second.data, it->second.type, type, data, size);
    });
}

LSTATUS WINAPI RegGetValueW(HKEY handle, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                            LPDWORD size) {
    // The flags must admit at least one type, as no value could match otherwise.
    if ((flags & RRF_RT_ANY) == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnKey("RegGetValueW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        auto key = Walk(open.key, subKey != nullptr ? subKey : L"", false);
        if (!key) {
            return ERROR_FILE_NOT_FOUND;
        }
        // The right is that of the handle passed in, also when the value lies in a subkey. A
        // missing subkey is reported before a missing right.
        if ((open.access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        auto it = key->values.find(valueName != nullptr ? valueName : L"");
        if (it == key->values.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        if ((RestrictionOf(it->second.type) & flags) == 0) {
            return ERROR_UNSUPPORTED_TYPE;
        }
        // Works on a copy, so a terminator added for the caller does not change the stored value.
        std::vector<BYTE> bytes = it->second.data;
        // String data always comes back terminated.
        if (IsString(it->second.type) &&
            (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)) {
            // Cuts an odd last byte before adding a whole UTF-16 zero: 5 bytes become 4 and then
            // 6. CopyOut sees this final length, so a size query already includes the terminator.
            bytes.resize(bytes.size() / 2 * 2);
            bytes.push_back(0);
            bytes.push_back(0);
        }
        return CopyOut(bytes, it->second.type, type, static_cast<BYTE*>(data), size);
    });
}

LSTATUS WINAPI RegSetValueExW(HKEY handle, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return OnKey("RegSetValueExW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        if ((open.access & KEY_SET_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        // Null data with size 0 is allowed and stores an empty value.
        if (data == nullptr && size != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        RegistryValue value;
        value.type = type;
        // Stored without checking it against the type, so a REG_DWORD may hold any number of bytes
        // and a string may lack its terminator.
        value.data.assign(data, data + size);
        // Creates the value or replaces its type and data together. A key that exists under
        // another case keeps its spelling in the map.
        open.key->values[valueName != nullptr ? valueName : L""] = std::move(value);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY handle, LPCWSTR subKey) {
    return OnKey("RegDeleteKeyW", handle, [&](Registry&, OpenKey& open) -> LSTATUS {
        auto parts = Split(subKey != nullptr ? subKey : L"");
        // An empty path would name the handle's own key, which this call does not delete.
        if (parts.empty()) {
            return ERROR_INVALID_PARAMETER;
        }
        const std::wstring last = parts.back();
        parts.pop_back();
        std::shared_ptr<Key> parent = open.key;
        for (const auto& part : parts) {
            parent = Walk(parent, part, false);
            if (!parent) {
                return ERROR_FILE_NOT_FOUND;
            }
        }
        auto it = parent->subkeys.find(last);
        if (it == parent->subkeys.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        // A key that still has subkeys is refused, while its values do not stand in the way.
        // DeleteRegistryKey is the one that removes a whole subtree.
        if (!it->second->subkeys.empty()) {
            return ERROR_ACCESS_DENIED;
        }
        // Other handles may still share this key, and the flag makes Resolve refuse them. The key
        // has no children here, so there is no subtree to mark.
        it->second->deleted = true;
        parent->subkeys.erase(it);
        return ERROR_SUCCESS;
    });
}
}

namespace sim {

RegistryValue RegistryValue::String(const std::wstring& text, DWORD type) {
    RegistryValue value;
    value.type = type;
    // Registry strings hold UTF-16 units, whatever the size of wchar_t. The terminator is part of
    // the data: "ab" takes 3 units, or 6 bytes.
    std::u16string units = detail::ToUtf16(text);
    units.push_back(u'\0');
    value.data.resize(units.size() * 2);
    std::memcpy(value.data.data(), units.data(), value.data.size());
    return value;
}

// Each text ends with a zero and one more zero ends the list: "a" and "bc" take 6 units, or 12
// bytes. An empty list is the final zero alone, 2 bytes.
RegistryValue RegistryValue::MultiString(const std::vector<std::wstring>& texts) {
    std::u16string units;
    for (const auto& text : texts) {
        units += detail::ToUtf16(text);
        units.push_back(u'\0');
    }
    units.push_back(u'\0');
    RegistryValue value;
    value.type = REG_MULTI_SZ;
    value.data.resize(units.size() * 2);
    std::memcpy(value.data.data(), units.data(), value.data.size());
    return value;
}

RegistryValue RegistryValue::Dword(DWORD number) {
    RegistryValue value;
    value.type = REG_DWORD;
    value.data.resize(4);
    // Copied in the machine's own byte order, so on a little-endian one the number 1 is stored as
    // 01 00 00 00.
    std::memcpy(value.data.data(), &number, 4);
    return value;
}

void CreateRegistryKey(const std::wstring& path) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    std::wstring rest;
    if (auto root = RootOf(reg, path, rest)) {
        Walk(root, rest, true);
    }
}

// Makes any missing keys on the way. No handle is involved, so no rights are checked, and a path
// with an unknown root is silently ignored.
void SetRegistryValue(const std::wstring& path, const std::wstring& name, const RegistryValue& value) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    std::wstring rest;
    if (auto root = RootOf(reg, path, rest)) {
        Walk(root, rest, true)->values[name] = value;
    }
}

// Returns a copy that stays valid once the lock is released. An unknown root, a missing key and a
// missing value all give an empty result.
std::optional<RegistryValue> GetRegistryValue(const std::wstring& path, const std::wstring& name) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    std::wstring rest;
    auto root = RootOf(reg, path, rest);
    auto key = root ? Walk(root, rest, false) : nullptr;
    if (!key) {
        return std::nullopt;
    }
    auto it = key->values.find(name);
    if (it == key->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool DeleteRegistryKey(const std::wstring& path) {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    std::wstring rest;
    auto root = RootOf(reg, path, rest);
    auto parts = Split(rest);
    // A bare root such as HKLM leaves no parts and is refused; ClearRegistry is the way to empty
    // the roots.
    if (!root || parts.empty()) {
        return false;
    }
    const std::wstring last = parts.back();
    parts.pop_back();
    auto parent = root;
    for (const auto& part : parts) {
        parent = Walk(parent, part, false);
        if (!parent) {
            return false;
        }
    }
    auto it = parent->subkeys.find(last);
    if (it == parent->subkeys.end()) {
        return false;
    }
    // Marked before it is erased, as the erase may drop the last reference to the subtree.
    MarkDeleted(*it->second);
    parent->subkeys.erase(it);
    return true;
}

// Old handles stay in the table and answer ERROR_KEY_DELETED until they are closed, while the
// predefined roots lead to the new, empty trees at once.
void ClearRegistry() {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    MarkDeleted(*reg.machine);
    MarkDeleted(*reg.user);
    reg.machine = std::make_shared<Key>();
    reg.user = std::make_shared<Key>();
}

// Counts handles rather than keys: one key opened twice counts as 2, and handles to deleted keys
// count until they are closed.
std::size_t OpenRegistryKeys() {
    auto& reg = Reg();
    std::lock_guard lock(reg.mutex);
    return reg.open.size();
}

}  // namespace sim
