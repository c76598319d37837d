#pragma once
// Certificates as the trust verification hands them out (wintrust.h): the
// encoded certificate and the names read from it.
//
// Threads: any call on any thread.
#include <windows.h>

constexpr DWORD X509_ASN_ENCODING = 0x00000001;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

constexpr DWORD CERT_NAME_EMAIL_TYPE = 1;
constexpr DWORD CERT_NAME_RDN_TYPE = 2;
constexpr DWORD CERT_NAME_ATTR_TYPE = 3;
constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4;
constexpr DWORD CERT_NAME_FRIENDLY_DISPLAY_TYPE = 5;
constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1;

using HCERTSTORE = void*;
struct CERT_INFO;

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;  // not filled here: the names come from CertGetNameStringW
    HCERTSTORE hCertStore;
};
using PCERT_CONTEXT = CERT_CONTEXT*;
using PCCERT_CONTEXT = const CERT_CONTEXT*;

extern "C" {
// CERT_NAME_SIMPLE_DISPLAY_TYPE (the subject's, or with CERT_NAME_ISSUER_FLAG the
// issuer's, common name, else organisational unit, else organisation, else
// e-mail address) and CERT_NAME_EMAIL_TYPE. Gives the characters written with
// the closing NUL, or the size needed when the buffer is null; 1 (an empty text)
// when the certificate has no such name or the type is not served.
NIVRA_WINAPI DWORD WINAPI CertGetNameStringW(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* typePara,
                                             LPWSTR name, DWORD size);
}
