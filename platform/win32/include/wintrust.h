#pragma once
// Authenticode verification of a file (WINTRUST_ACTION_GENERIC_VERIFY_V2 of
// softpub.h), real here with OpenSSL: the PE image's security directory, its
// PKCS#7 signed data of SPC indirect data content, the image hash (SHA-1 or the
// SHA-2 family; the headers, then each section's raw data in file order, then the
// data after the last section, the checksum, the security directory's entry and
// the certificate table left out), the signer's signature, and the signer's chain at the present
// time against the machine's roots (the system's CA certificates and the
// world's "trustedRoots", sim/UserProfile.h) with the code-signing use.
// Revocation and timestamps are not checked: a signing certificate outside its
// validity is CERT_E_EXPIRED whatever countersignature the file carries.
//
// Results: 0 verified; TRUST_E_NOSIGNATURE with the last error TRUST_E_NOSIGNATURE
// (a PE image without a signature) or TRUST_E_SUBJECT_FORM_UNKNOWN (not a PE
// image, or one of 4 GiB or more); CRYPT_E_FILE_ERROR (the file cannot be read,
// or is not a regular file: a FIFO or a device is never read); TRUST_E_BAD_DIGEST
// (the image hash or the signature does not match, or the certificate table does
// not lie after all headers and section data); TRUST_E_NO_SIGNER_CERT;
// CERT_E_EXPIRED; CERT_E_UNTRUSTEDROOT; CERT_E_CHAINING (no issuer found);
// TRUST_E_CERT_SIGNATURE; TRUST_E_BASIC_CONSTRAINTS; CERT_E_PATHLENCONST;
// CERT_E_CRITICAL; CERT_E_WRONG_USAGE (no code-signing use); TRUST_E_PROVIDER_UNKNOWN
// for another action. The last error is set to the result.
//
// Threads: any call on any thread; one state per verification.
#include <guiddef.h>
#include <wincrypt.h>
#include <windef.h>
#include <windows.h>

constexpr HRESULT TRUST_E_SUBJECT_NOT_TRUSTED = NIVRA_HR(0x800B0004u);
constexpr HRESULT TRUST_E_PROVIDER_UNKNOWN = NIVRA_HR(0x800B0001u);
constexpr HRESULT TRUST_E_ACTION_UNKNOWN = NIVRA_HR(0x800B0002u);
constexpr HRESULT TRUST_E_SUBJECT_FORM_UNKNOWN = NIVRA_HR(0x800B0003u);
constexpr HRESULT TRUST_E_NOSIGNATURE = NIVRA_HR(0x800B0100u);
constexpr HRESULT CERT_E_EXPIRED = NIVRA_HR(0x800B0101u);
constexpr HRESULT CERT_E_PATHLENCONST = NIVRA_HR(0x800B0104u);
constexpr HRESULT CERT_E_CRITICAL = NIVRA_HR(0x800B0105u);
constexpr HRESULT CERT_E_ISSUERCHAINING = NIVRA_HR(0x800B0107u);
constexpr HRESULT CERT_E_MALFORMED = NIVRA_HR(0x800B0108u);
constexpr HRESULT CERT_E_UNTRUSTEDROOT = NIVRA_HR(0x800B0109u);
constexpr HRESULT CERT_E_CHAINING = NIVRA_HR(0x800B010Au);
constexpr HRESULT CERT_E_REVOKED = NIVRA_HR(0x800B010Cu);
constexpr HRESULT CERT_E_WRONG_USAGE = NIVRA_HR(0x800B0110u);
constexpr HRESULT TRUST_E_EXPLICIT_DISTRUST = NIVRA_HR(0x800B0111u);
constexpr HRESULT CERT_E_UNTRUSTEDCA = NIVRA_HR(0x800B0112u);
constexpr HRESULT CERT_E_INVALID_POLICY = NIVRA_HR(0x800B0113u);
constexpr HRESULT CERT_E_INVALID_NAME = NIVRA_HR(0x800B0114u);
constexpr HRESULT CRYPT_E_FILE_ERROR = NIVRA_HR(0x80092003u);
constexpr HRESULT CRYPT_E_NO_REVOCATION_CHECK = NIVRA_HR(0x80092012u);
constexpr HRESULT CRYPT_E_SECURITY_SETTINGS = NIVRA_HR(0x80092026u);
constexpr HRESULT TRUST_E_NO_SIGNER_CERT = NIVRA_HR(0x80096002u);
constexpr HRESULT TRUST_E_COUNTER_SIGNER = NIVRA_HR(0x80096003u);
constexpr HRESULT TRUST_E_CERT_SIGNATURE = NIVRA_HR(0x80096004u);
constexpr HRESULT TRUST_E_BAD_DIGEST = NIVRA_HR(0x80096010u);
constexpr HRESULT TRUST_E_BASIC_CONSTRAINTS = NIVRA_HR(0x80096019u);
constexpr HRESULT TRUST_E_FINANCIAL_CRITERIA = NIVRA_HR(0x8009601Eu);

constexpr DWORD WTD_UI_ALL = 1;
constexpr DWORD WTD_UI_NONE = 2;
constexpr DWORD WTD_REVOKE_NONE = 0;
constexpr DWORD WTD_REVOKE_WHOLECHAIN = 1;
constexpr DWORD WTD_CHOICE_FILE = 1;
constexpr DWORD WTD_STATEACTION_IGNORE = 0;
constexpr DWORD WTD_STATEACTION_VERIFY = 1;
constexpr DWORD WTD_STATEACTION_CLOSE = 2;
constexpr DWORD WTD_UICONTEXT_EXECUTE = 0;
constexpr DWORD WTD_UICONTEXT_INSTALL = 1;

struct WINTRUST_FILE_INFO {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    GUID* pgKnownSubject;
};

struct WINTRUST_SIGNATURE_SETTINGS;

struct WINTRUST_DATA {
    DWORD cbStruct;
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    union {
        WINTRUST_FILE_INFO* pFile;
        void* pOther;
    };
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
    WINTRUST_SIGNATURE_SETTINGS* pSignatureSettings;
};
using PWINTRUST_DATA = WINTRUST_DATA*;

// The signing certificate first, then its issuers up to the root, as far as the
// chain was built.
struct CRYPT_PROVIDER_CERT {
    DWORD cbStruct;
    PCCERT_CONTEXT pCert;
};

struct CRYPT_PROVIDER_SGNR {
    DWORD cbStruct;
    DWORD csCertChain;
    CRYPT_PROVIDER_CERT* pasCertChain;
    HRESULT dwError;
};

// Only the members that this machine's callers read.
struct CRYPT_PROVIDER_DATA {
    DWORD cbStruct;
    WINTRUST_DATA* pWintrustData;
    DWORD csSigners;
    CRYPT_PROVIDER_SGNR* pasSigners;
    HRESULT dwFinalError;
};

extern "C" {
// With WTD_STATEACTION_VERIFY the state (hWVTStateData) is kept until a call
// with WTD_STATEACTION_CLOSE on the same data frees it; WTD_STATEACTION_IGNORE
// keeps none. Only WTD_CHOICE_FILE with a path is served.
NIVRA_WINAPI LONG WINAPI WinVerifyTrust(HWND window, GUID* action, LPVOID data);
NIVRA_WINAPI CRYPT_PROVIDER_DATA* WINAPI WTHelperProvDataFromStateData(HANDLE stateData);
// The signer of that index (counter-signers are not kept: null for them).
NIVRA_WINAPI CRYPT_PROVIDER_SGNR* WINAPI WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex,
                                                                         BOOL counterSigner, DWORD counterSignerIndex);
}
