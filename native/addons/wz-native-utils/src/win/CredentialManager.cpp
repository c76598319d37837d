#include "win/CredentialManager.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

#include <wincred.h>
#include <windows.h>

#include <vector>

namespace Nivra::NativeUtils::CredentialManager {

bool StoreCredential(const std::string& name, const std::string& blob) {
    std::wstring target = Utils::Utf8ToWide(name);
    std::vector<BYTE> bytes(blob.begin(), blob.end());
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = bytes.empty() ? nullptr : bytes.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    if (CredWriteW(&credential, 0) == TRUE) {
        return false;
    }
    const DWORD error = GetLastError();
    NIVRA_LOG_ERROR("CredentialManager::StoreCredential(): Unable to store credential. Credential key: {}, "
                    "WinLastError: {}, ErrorMessage: {}",
                    name, error, GetErrorMessage(error));
    return true;
}

std::pair<std::uint8_t, std::string> LoadCredential(const std::string& name) {
    const std::wstring filter = Utils::Utf8ToWide(name);
    DWORD count = 0;
    PCREDENTIALW* credentials = nullptr;
    if (CredEnumerateW(filter.c_str(), 0, &count, &credentials) != TRUE) {
        const DWORD error = GetLastError();
        NIVRA_LOG_ERROR("CredentialManager::LoadCredential(): Unable to load credential. Credential key: {}, "
                        "WinLastError: {}, ErrorMessage: {}",
                        name, error, GetErrorMessage(error));
        return {1, std::string()};
    }
    std::string blob;
    if (count > 0 && credentials[0]->CredentialBlob != nullptr) {
        blob.assign(reinterpret_cast<const char*>(credentials[0]->CredentialBlob),
                    credentials[0]->CredentialBlobSize);
    }
    CredFree(credentials);
    return {0, blob};
}

bool DiscardCredential(const std::string& name) {
    const std::wstring target = Utils::Utf8ToWide(name);
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) == TRUE) {
        return false;
    }
    const DWORD error = GetLastError();
    NIVRA_LOG_ERROR("CredentialManager::DiscardCredential(): Unable to discard credential. Credential key: {}, "
                    "WinLastError: {}, ErrorMessage: {}",
                    name, error, GetErrorMessage(error));
    return true;
}

std::string GetErrorMessage(std::uint32_t code) {
    LPWSTR buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
                                        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = Utils::WideToUtf8(std::wstring(buffer, length));
    }
    LocalFree(buffer);
    return text;
}

}  // namespace Nivra::NativeUtils::CredentialManager
