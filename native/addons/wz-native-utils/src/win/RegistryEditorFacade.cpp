#include "win/RegistryEditorFacade.h"

#include "Logging/Logging.h"
#include "win/ScopedHandles.h"

namespace Nivra::NativeUtils {

namespace {
constexpr wchar_t kNotifyIconSettings[] = L"Control Panel\\NotifyIconSettings";
}  // namespace

RegistryEditorFacade::RegistryEditorFacade(std::shared_ptr<IRegistryEditor> registryEditor)
    : editor(std::move(registryEditor)) {}

std::uint8_t RegistryEditorFacade::SetNivraIsPromotedValue(bool promoted, const std::wstring& version) {
    const Win::ScopedRegKey settings = Win::OpenRegKey(HKEY_CURRENT_USER, kNotifyIconSettings);
    if (!settings) {
        NIVRA_LOG_ERROR("RegistryEditorFacade::SetNivraIsPromotedValue(): Failed to open the registry key.");
        return 2;
    }
    const std::uint32_t value = promoted ? 1 : 0;
    for (DWORD index = 0;; ++index) {
        wchar_t name[260] = {};
        DWORD length = 260;
        const LSTATUS status =
            RegEnumKeyExW(settings.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            // A name too long for the buffer skips that entry; any other error
            // would answer the same for every index, so the search ends.
            if (status == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
                continue;
            }
            break;
        }
        editor->SetSubKey(std::wstring(kNotifyIconSettings) + L"\\" + name);
        if (!editor->Open(IRegistryEditor::kRead | IRegistryEditor::kWrite)) {
            continue;
        }
        std::wstring path;
        if (!editor->QueryString(L"ExecutablePath", path)) {
            continue;
        }
        if (path.find(L"Nivra") == std::wstring::npos || path.find(version) == std::wstring::npos) {
            continue;
        }
        if (editor->SetDword(L"IsPromoted", value)) {
            NIVRA_LOG_INFO("RegistryEditorFacade::SetNivraIsPromotedValue(): Writing the IsPromoted value {}.", value);
            return 0;
        }
    }
    NIVRA_LOG_ERROR("RegistryEditorFacade::SetNivraIsPromotedValue(): The executable path does not contain Nivra or "
                    "the version.");
    return 4;
}

}  // namespace Nivra::NativeUtils
