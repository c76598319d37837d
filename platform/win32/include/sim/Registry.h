#pragma once
// Control of the simulated registry for tests. Paths name a root and its subkeys,
// "HKEY_LOCAL_MACHINE\SOFTWARE\..." or "HKEY_CURRENT_USER\..." (the short roots
// HKLM and HKCU too). Strings are stored as UTF-16 with their NUL, multi-strings
// with the closing NUL.
//
// Threads: any call on any thread.
#include <windows.h>
#include <winreg.h>

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct NIVRA_WINAPI RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;

    static RegistryValue String(const std::wstring& text, DWORD type = REG_SZ);
    static RegistryValue MultiString(const std::vector<std::wstring>& texts);
    static RegistryValue Dword(DWORD value);
};

// Creates the key and the keys above it when missing.
NIVRA_WINAPI void CreateRegistryKey(const std::wstring& path);
// An empty value name is the key's default value.
NIVRA_WINAPI void SetRegistryValue(const std::wstring& path, const std::wstring& name, const RegistryValue& value);
NIVRA_WINAPI std::optional<RegistryValue> GetRegistryValue(const std::wstring& path, const std::wstring& name);
// Deletes the key with its subkeys; open handles to them then fail with
// ERROR_KEY_DELETED.
NIVRA_WINAPI bool DeleteRegistryKey(const std::wstring& path);
// Empties both trees.
NIVRA_WINAPI void ClearRegistry();
// Keys opened and not yet closed.
NIVRA_WINAPI std::size_t OpenRegistryKeys();

}  // namespace sim
