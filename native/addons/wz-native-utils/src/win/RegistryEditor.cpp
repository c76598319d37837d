#include "win/RegistryEditor.h"

#include "MemoryUtils/StringConversions.h"

#include <cstring>
#include <vector>

namespace Nivra::NativeUtils {

RegistryEditor::RegistryEditor(HKEY rootKey) : root(rootKey) {}

RegistryEditor::~RegistryEditor() { Close(); }

void RegistryEditor::Close() {
    if (key != nullptr) {
        RegCloseKey(key);
        key = nullptr;
    }
}

bool RegistryEditor::Open(std::uint32_t access) {
    Close();
    REGSAM rights = 0;
    if ((access & kRead) != 0) {
        rights |= KEY_READ;
    }
    if ((access & kWrite) != 0) {
        rights |= KEY_WRITE;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, rights, &opened) != ERROR_SUCCESS) {
        return false;
    }
    key = opened;
    return true;
}

bool RegistryEditor::QueryDword(const std::wstring& name, std::uint32_t& value) {
    if (key == nullptr) {
        return false;
    }
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD)) {
        return false;
    }
    value = data;
    return true;
}

bool RegistryEditor::QueryString(const std::wstring& name, std::wstring& value) {
    if (key == nullptr) {
        return false;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size == 0) {
        return false;
    }
    size = size / 2 * 2;
    if (size < 2) {
        return false;
    }
    std::vector<char16_t> buffer(size / 2, u'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The last character, normally the stored NUL, is dropped.
    value = Utils::Utf16ToWString(std::u16string(buffer.data(), buffer.size() - 1));
    return true;
}

bool RegistryEditor::SetDword(const std::wstring& name, std::uint32_t value) {
    if (key == nullptr) {
        return false;
    }
    const DWORD data = value;
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
           ERROR_SUCCESS;
}

bool RegistryEditor::SetString(const std::wstring& name, const std::wstring& value) {
    if (key == nullptr) {
        return false;
    }
    // Stored as UTF-16 with its NUL: (length + 1) × 2 bytes for text of the BMP.
    std::u16string units;
    for (wchar_t c : value) {
        auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    units.push_back(u'\0');
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(units.data()),
                          static_cast<DWORD>(units.size() * sizeof(char16_t))) == ERROR_SUCCESS;
}

void RegistryEditor::SetSubKey(const std::wstring& path) {
    Close();
    subKey = path;
}

std::shared_ptr<IRegistryEditor> CreateRegistryEditor() { return std::make_shared<RegistryEditor>(HKEY_CURRENT_USER); }

}  // namespace Nivra::NativeUtils
