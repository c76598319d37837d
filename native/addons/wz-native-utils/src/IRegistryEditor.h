#pragma once
// A small registry accessor: one root key, one subkey path, one open key.
//
// Threads: one caller at a time (it keeps the open key and the path between calls).
#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::NativeUtils {

class IRegistryEditor {
public:
    // Access flags of Open.
    static constexpr std::uint32_t kRead = 1;
    static constexpr std::uint32_t kWrite = 4;

    virtual ~IRegistryEditor() = default;
    // Closes the open key, then opens the root's subkey path with the rights asked.
    virtual bool Open(std::uint32_t access) = 0;
    // True only for a REG_DWORD of 4 bytes.
    virtual bool QueryDword(const std::wstring& name, std::uint32_t& value) = 0;
    // True only for a REG_SZ holding at least one whole character.
    virtual bool QueryString(const std::wstring& name, std::wstring& value) = 0;
    virtual bool SetDword(const std::wstring& name, std::uint32_t value) = 0;
    virtual bool SetString(const std::wstring& name, const std::wstring& value) = 0;
    // Closes the open key and takes the new path.
    virtual void SetSubKey(const std::wstring& path) = 0;
};

// An editor on HKEY_CURRENT_USER.
std::shared_ptr<IRegistryEditor> CreateRegistryEditor();

}  // namespace Nivra::NativeUtils
