#include "win/SecureStorage.h"

#include "Logging/Logging.h"
#include "win/CredentialManager.h"
#include "win/ProtectedData.h"

namespace Nivra::NativeUtils {

std::shared_ptr<ISecureStorage> CreateSecureStorage() { return std::make_shared<SecureStorage>(); }

std::uint8_t SecureStorage::Store(const std::string& name, const std::string& value) {
    // A failed protection writes nothing: the item stored before keeps its value.
    const auto blob = ProtectedData::Encrypt(value);
    if (!blob || CredentialManager::StoreCredential(name, *blob)) {
        NIVRA_LOG_ERROR("SecureStorage::Store(): Unable to store. Name: '{}'", name);
        return 1;
    }
    NIVRA_LOG_INFO("SecureStorage::Store(): Success. Name: '{}'", name);
    return 0;
}

SecItemResult SecureStorage::GetValue(const std::string& name) {
    const auto [status, blob] = CredentialManager::LoadCredential(name);
    if (status != 0) {
        NIVRA_LOG_ERROR("SecureStorage::GetValue(): Unable to load. Name: '{}'", name);
        return {NativeUtilsErr::InternalError, std::string()};
    }
    // A value that does not decrypt is not the item's value: a failure, not "".
    auto value = ProtectedData::Decrypt(blob);
    if (!value) {
        NIVRA_LOG_ERROR("SecureStorage::GetValue(): Unable to decrypt. Name: '{}'", name);
        return {NativeUtilsErr::InternalError, std::string()};
    }
    NIVRA_LOG_INFO("SecureStorage::GetValue(): Success. Name: '{}'", name);
    return {NativeUtilsErr::NoError, std::move(*value)};
}

std::uint8_t SecureStorage::Discard(const std::string& name) {
    if (CredentialManager::DiscardCredential(name)) {
        NIVRA_LOG_ERROR("SecureStorage::Discard(): Unable to discard. Name: '{}'", name);
        return 1;
    }
    NIVRA_LOG_INFO("SecureStorage::Discard(): Success. Name: '{}'", name);
    return 0;
}

std::string SecureStorage::DecryptOld(const std::string& text) { return ProtectedData::DecryptOld(text); }

}  // namespace Nivra::NativeUtils
