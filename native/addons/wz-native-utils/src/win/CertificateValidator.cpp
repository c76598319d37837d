#include "win/CertificateValidator.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/CredentialManager.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace Nivra::NativeUtils {

namespace {

constexpr DWORD kFileInfoSize = 32;
constexpr DWORD kTrustDataSize = 88;

struct StatusText {
    LONG status;
    CertificateValidator::StatusKind kind;
    const char* text;
    const char* logged;
};

using Kind = CertificateValidator::StatusKind;

// The statuses other than success and TRUST_E_NOSIGNATURE, which depend on the last error.
const StatusText kStatusTexts[] = {
    {CERT_E_CHAINING, Kind::NotTrusted, "CERT_E_CHAINING",
     "CERT_E_CHAINING - An error occurred while attempting to build the chain."},
    {TRUST_E_EXPLICIT_DISTRUST, Kind::NotTrusted, "TRUST_E_EXPLICIT_DISTRUST",
     "TRUST_E_EXPLICIT_DISTRUST - The signature is present, but specifically disallowed."},
    {TRUST_E_SUBJECT_NOT_TRUSTED, Kind::NotTrusted, "TRUST_E_SUBJECT_NOT_TRUSTED",
     "TRUST_E_SUBJECT_NOT_TRUSTED - The signature is present, but not trusted."},
    {CRYPT_E_SECURITY_SETTINGS, Kind::NotTrusted, "CRYPT_E_SECURITY_SETTINGS",
     "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't explicitly trusted by "
     "the admin and admin policy has disabled user trust. No signature, publisher or timestamp errors."},
    {CERT_E_EXPIRED, Kind::NotTrusted, "CERT_E_EXPIRED",
     "CERT_E_EXPIRED A required certificate is not within its validity period."},
    {CERT_E_REVOKED, Kind::NotTrusted, "CERT_E_REVOKED",
     "CERT_E_REVOKED A required certificate has been revoked by its issuer."},
    {CERT_E_CRITICAL, Kind::NotTrusted, "CERT_E_CRITICAL",
     "CERT_E_CRITICAL A certificate contains an unknown extension that is marked critical."},
    {CERT_E_INVALID_NAME, Kind::NotTrusted, "CERT_E_INVALID_NAME",
     "CERT_E_INVALID_NAME The certificate has a name that is not valid. The name is either not included in the "
     "permitted list or is explicitly excluded."},
    {CERT_E_INVALID_POLICY, Kind::NotTrusted, "CERT_E_INVALID_POLICY",
     "CERT_E_INVALID_POLICY The certificate has a policy that is not valid."},
    {CERT_E_ISSUERCHAINING, Kind::NotTrusted, "CERT_E_ISSUERCHAINING",
     "CERT_E_ISSUERCHAINING A parent of a given certificate in fact did not issue that child certificate."},
    {CERT_E_MALFORMED, Kind::NotTrusted, "CERT_E_MALFORMED",
     "CERT_E_MALFORMED A certificate is missing or has an empty value for an important field, such as a subject or "
     "issuer name."},
    {CERT_E_PATHLENCONST, Kind::NotTrusted, "CERT_E_PATHLENCONST",
     "CERT_E_PATHLENCONST A path length constraint in the certification chain has been violated."},
    {CERT_E_UNTRUSTEDCA, Kind::NotTrusted, "CERT_E_UNTRUSTEDCA",
     "CERT_E_UNTRUSTEDCA A certification chain processed correctly, but one of the CA certificates is not trusted "
     "by the policy provider."},
    {CRYPT_E_NO_REVOCATION_CHECK, Kind::NotTrusted, "CRYPT_E_NO_REVOCATION_CHECK",
     "CRYPT_E_NO_REVOCATION_CHECK The revocation function was unable to check revocation for the certificate."},
    {TRUST_E_BAD_DIGEST, Kind::NotTrusted, "TRUST_E_BAD_DIGEST",
     "TRUST_E_BAD_DIGEST The digital signature of the object did not verify."},
    {TRUST_E_BASIC_CONSTRAINTS, Kind::NotTrusted, "TRUST_E_BASIC_CONSTRAINTS",
     "TRUST_E_BASIC_CONSTRAINTS The basic constraint extension of a certificate has not been observed."},
    {TRUST_E_CERT_SIGNATURE, Kind::NotTrusted, "TRUST_E_CERT_SIGNATURE",
     "TRUST_E_CERT_SIGNATURE The signature of the certificate cannot be verified."},
    {TRUST_E_COUNTER_SIGNER, Kind::NotTrusted, "TRUST_E_COUNTER_SIGNER",
     "TRUST_E_COUNTER_SIGNER One of the counter signatures was not valid."},
    {TRUST_E_FINANCIAL_CRITERIA, Kind::NotTrusted, "TRUST_E_FINANCIAL_CRITERIA",
     "TRUST_E_FINANCIAL_CRITERIA The certificate does not meet or contain the Authenticode financial extensions."},
    {TRUST_E_NO_SIGNER_CERT, Kind::NotTrusted, "TRUST_E_NO_SIGNER_CERT",
     "TRUST_E_NO_SIGNER_CERT The certificate for the signer of the message is not valid or not found."},
    {CRYPT_E_FILE_ERROR, Kind::NotReady, "CRYPT_E_FILE_ERROR",
     "CRYPT_E_FILE_ERROR An error occurred while reading or writing to a file."},
};

constexpr char kPrefix[] = "CertificateValidator::ParseStatus(): ";

std::string TrimmedMessage(DWORD code) {
    std::string text = CredentialManager::GetErrorMessage(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string SignerName(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider == nullptr ? nullptr : WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) {
        return {};
    }
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length <= 1) {
        return {};
    }
    std::vector<wchar_t> name(length);
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    return Utils::WideToUtf8(std::wstring(name.data()));
}

}  // namespace

// One verification: its data and state, closed when it goes.
struct CertificateValidator::TrustData {
    std::wstring path;
    WINTRUST_FILE_INFO file{};
    WINTRUST_DATA data{};
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ~TrustData() {
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(nullptr, &action, &data);
    }
};

CertificateResult CertificateValidator::CertificateOf(const std::string& filePath) {
    const auto [accessible, failure] = IsFileAccessible(filePath);
    if (!accessible) {
        return {-1, failure};
    }
    std::unique_ptr<TrustData> trust(new (std::nothrow) TrustData());
    LONG status = static_cast<LONG>(ERROR_OUTOFMEMORY);
    DWORD lastError = 0;
    if (!trust) {
        NIVRA_LOG_ERROR("CertificateValidator::GetTrustData(): Unable to allocate memory");
    } else {
        trust->path = Utils::Utf8ToWide(filePath);
        trust->file.cbStruct = kFileInfoSize;
        trust->file.pcwszFilePath = trust->path.c_str();
        trust->data.cbStruct = kTrustDataSize;
        trust->data.dwUIChoice = WTD_UI_NONE;
        trust->data.fdwRevocationChecks = WTD_REVOKE_NONE;
        trust->data.dwUnionChoice = WTD_CHOICE_FILE;
        trust->data.pFile = &trust->file;
        trust->data.dwStateAction = WTD_STATEACTION_VERIFY;
        trust->data.dwProvFlags = 0;
        trust->data.dwUIContext = WTD_UICONTEXT_INSTALL;
        status = WinVerifyTrust(nullptr, &trust->action, &trust->data);
        lastError = GetLastError();
    }

    const auto [kind, text] = ParseStatus(status, lastError);
    switch (kind) {
    case StatusKind::NotReady:
        NIVRA_LOG_ERROR("CertificateValidator::CertificateOf(): Not ready: File: {}", filePath);
        return {4, text};
    case StatusKind::NotTrusted:
        NIVRA_LOG_ERROR("CertificateValidator::CertificateOf(): File is not signed or certificate is not trusted, "
                        "certificate: File: {}",
                        filePath);
        return {3, text};
    case StatusKind::Unavailable:
        NIVRA_LOG_ERROR("CertificateValidator::CertificateOf(): Unable to get certificate: File: {}", filePath);
        return {-1, text};
    case StatusKind::Verified:
        break;
    }
    const std::string signer = trust ? SignerName(trust->data.hWVTStateData) : std::string();
    if (signer == kProductionSigner) {
        return {0, "NIVRA_PROD_CERTIFICATE"};
    }
    if (signer == kDevelopmentSigner) {
        return {1, "NIVRA_DEV_CERTIFICATE"};
    }
    return {2, "NONE_NIVRA_CERTIFICATE: " + signer};
}

std::pair<bool, std::string> CertificateValidator::IsFileAccessible(const std::string& filePath) {
    namespace fs = std::filesystem;
    const fs::path path(std::u8string(filePath.begin(), filePath.end()));
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        return {true, std::string()};
    }
    std::string message;
    if (error && error != std::errc::no_such_file_or_directory) {
        message = error.message();
    } else if (!path.has_parent_path() || fs::is_directory(path.parent_path(), error)) {
        NIVRA_LOG_ERROR("CertificateValidator::CertificateOf(): File not found: {}", filePath);
        return {false, "FILE_NOT_FOUND"};
    } else {
        // A missing folder on the way, as path-not-found reports it.
        message = TrimmedMessage(ERROR_PATH_NOT_FOUND);
    }
    NIVRA_LOG_ERROR("CertificateValidator::CertificateOf(): Filesystem error: {}", message);
    return {false, "FILESYSTEM_ERROR:Error: " + message};
}

std::pair<CertificateValidator::StatusKind, std::string> CertificateValidator::ParseStatus(LONG status,
                                                                                           DWORD lastError) {
    if (status == 0) {
        NIVRA_LOG_INFO("{}ERROR_SUCCESS - The file is signed and the signature was verified.", kPrefix);
        return {Kind::Verified, "ERROR_SUCCESS"};
    }
    if (status == TRUST_E_NOSIGNATURE) {
        const auto last = static_cast<LONG>(lastError);
        if (last == TRUST_E_NOSIGNATURE || last == TRUST_E_SUBJECT_FORM_UNKNOWN || last == TRUST_E_PROVIDER_UNKNOWN) {
            const char* name = last == TRUST_E_NOSIGNATURE           ? "TRUST_E_NOSIGNATURE"
                               : last == TRUST_E_SUBJECT_FORM_UNKNOWN ? "TRUST_E_SUBJECT_FORM_UNKNOWN"
                                                                      : "TRUST_E_PROVIDER_UNKNOWN";
            const char* what = last == TRUST_E_NOSIGNATURE           ? "The file is not signed."
                               : last == TRUST_E_SUBJECT_FORM_UNKNOWN ? "The file is not signed, unknown subject."
                                                                      : "The file is not signed, unknown provider.";
            NIVRA_LOG_ERROR("{}TRUST_E_NOSIGNATURE:{} - {}", kPrefix, name, what);
            return {Kind::NotTrusted, fmt::format("TRUST_E_NOSIGNATURE:{}: LastError: {}", name, lastError)};
        }
        NIVRA_LOG_ERROR("{}TRUST_E_NOSIGNATURE:OTHER - An unknown error occurred trying to verify the signature.",
                        kPrefix);
        return {Kind::Unavailable, fmt::format("TRUST_E_NOSIGNATURE:OTHER LastError: {}", lastError)};
    }
    for (const auto& entry : kStatusTexts) {
        if (entry.status == status) {
            NIVRA_LOG_ERROR("{}{}", kPrefix, entry.logged);
            return {entry.kind, entry.text};
        }
    }
    NIVRA_LOG_ERROR("{}Unknown Error: {}", kPrefix, status);
    return {Kind::NotTrusted, fmt::format("default: Status:{}", status)};
}

}  // namespace Nivra::NativeUtils
