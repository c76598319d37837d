#pragma once
// Verifies a file's Authenticode signature and compares the signer's display name
// with the maker's production and development signers.
//
// Threads: JavaScript thread; no state.
#include "ICertificateValidator.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Nivra::NativeUtils {

class CertificateValidator : public ICertificateValidator {
public:
    // The signers' simple display names, compared exactly.
    static constexpr char kProductionSigner[] = "Nivra Technologies Inc.";
    static constexpr char kDevelopmentSigner[] = "Nivra Technologies Dev Inc.";

    // 0 verified, 1 not signed or not trusted, 2 certificate not obtained, 3 not ready.
    enum class StatusKind : std::uint8_t { Verified = 0, NotTrusted = 1, Unavailable = 2, NotReady = 3 };

    CertificateResult CertificateOf(const std::string& filePath) override;

    // (accessible, text); the text is the failure's.
    static std::pair<bool, std::string> IsFileAccessible(const std::string& filePath);
    // The status's classification and text, logged; `lastError` is the thread's last
    // error right after the verification.
    static std::pair<StatusKind, std::string> ParseStatus(LONG status, DWORD lastError);

private:
    struct TrustData;
};

}  // namespace Nivra::NativeUtils
