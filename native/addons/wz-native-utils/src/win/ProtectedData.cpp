#include "win/ProtectedData.h"

#include "Logging/Logging.h"
#include "StringHelpers.h"

#include <dpapi.h>
#include <windows.h>

#include <vector>

namespace Nivra::NativeUtils::ProtectedData {

namespace {

BYTE kEntropy[] = {0x5e, 0x9a, 0x11, 0xc4, 0xd7, 0xf2, 0x8e, 0x6a, 0x3b, 0x90, 0xc5, 0xd4, 0xe1, 0xf7, 0xa2, 0xb6};
BYTE kOldEntropy[] = {0xb6, 0xe2, 0x91, 0x5c, 0x3f};

std::optional<std::string> Unprotect(const BYTE* data, std::size_t size, BYTE* entropy, DWORD entropySize) {
    DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
    DATA_BLOB optionalEntropy{entropySize, entropy};
    DATA_BLOB out{};
    if (CryptUnprotectData(&in, nullptr, &optionalEntropy, nullptr, nullptr, 0, &out) != TRUE) {
        return std::nullopt;
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace

std::optional<std::string> Encrypt(const std::string& bytes) {
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
    DATA_BLOB entropy{sizeof(kEntropy), kEntropy};
    DATA_BLOB out{};
    if (CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out) != TRUE) {
        NIVRA_LOG_ERROR("ProtectedData::Encrypt(): Unable to encrypt data.");
        return std::nullopt;
    }
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::optional<std::string> Decrypt(const std::string& blob) {
    auto plain = Unprotect(reinterpret_cast<const BYTE*>(blob.data()), blob.size(), kEntropy, sizeof(kEntropy));
    if (!plain) {
        NIVRA_LOG_ERROR("ProtectedData::Decrypt(): Unable to decrypt data.");
    }
    return plain;
}

std::string DecryptOld(const std::string& text) {
    const std::vector<std::uint8_t> blob = Utils::Base64Decode(text);
    auto plain = Unprotect(blob.data(), blob.size(), kOldEntropy, sizeof(kOldEntropy));
    if (!plain) {
        NIVRA_LOG_ERROR("ProtectedData::DecryptOld(): Unable to decrypt data.");
        return std::string();
    }
    return *plain;
}

}  // namespace Nivra::NativeUtils::ProtectedData
