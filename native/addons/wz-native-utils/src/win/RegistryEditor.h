#pragma once
#include "IRegistryEditor.h"

#include <windows.h>

#include <winreg.h>

namespace Nivra::NativeUtils {

class RegistryEditor : public IRegistryEditor {
public:
    explicit RegistryEditor(HKEY root);
    ~RegistryEditor() override;
    RegistryEditor(const RegistryEditor&) = delete;
    RegistryEditor& operator=(const RegistryEditor&) = delete;

    bool Open(std::uint32_t access) override;
    bool QueryDword(const std::wstring& name, std::uint32_t& value) override;
    bool QueryString(const std::wstring& name, std::wstring& value) override;
    bool SetDword(const std::wstring& name, std::uint32_t value) override;
    bool SetString(const std::wstring& name, const std::wstring& value) override;
    void SetSubKey(const std::wstring& path) override;

private:
    void Close();

    const HKEY root;
    HKEY key = nullptr;
    std::wstring subKey;
};

}  // namespace Nivra::NativeUtils
