#pragma once
// The credential store of the current user: generic credentials kept in one file
// of the user's profile (sim/UserProfile.h), mode 0600, replaced atomically on
// every change and shared by every process of the user. Target names compare
// without case for ASCII letters, as on Windows; credential attributes are not
// kept (a write that carries any is refused with ERROR_NOT_SUPPORTED).
//
// Threads: any call on any thread; processes of one user serialise on a lock
// file beside the store.
#include <windows.h>
#include <timezoneapi.h>

constexpr DWORD CRED_TYPE_GENERIC = 1;
constexpr DWORD CRED_TYPE_DOMAIN_PASSWORD = 2;
constexpr DWORD CRED_TYPE_DOMAIN_CERTIFICATE = 3;
constexpr DWORD CRED_TYPE_DOMAIN_VISIBLE_PASSWORD = 4;
constexpr DWORD CRED_TYPE_GENERIC_CERTIFICATE = 5;
constexpr DWORD CRED_TYPE_DOMAIN_EXTENDED = 6;

constexpr DWORD CRED_PERSIST_SESSION = 1;
constexpr DWORD CRED_PERSIST_LOCAL_MACHINE = 2;
constexpr DWORD CRED_PERSIST_ENTERPRISE = 3;

constexpr DWORD CRED_MAX_CREDENTIAL_BLOB_SIZE = 5 * 512;
constexpr DWORD CRED_MAX_GENERIC_TARGET_NAME_LENGTH = 32767;
constexpr DWORD CRED_ENUMERATE_ALL_CREDENTIALS = 0x1;

struct CREDENTIAL_ATTRIBUTEW {
    LPWSTR Keyword;
    DWORD Flags;
    DWORD ValueSize;
    LPBYTE Value;
};
using PCREDENTIAL_ATTRIBUTEW = CREDENTIAL_ATTRIBUTEW*;

struct CREDENTIALW {
    DWORD Flags;
    DWORD Type;
    LPWSTR TargetName;
    LPWSTR Comment;
    FILETIME LastWritten;
    DWORD CredentialBlobSize;
    LPBYTE CredentialBlob;
    DWORD Persist;
    DWORD AttributeCount;
    PCREDENTIAL_ATTRIBUTEW Attributes;
    LPWSTR TargetAlias;
    LPWSTR UserName;
};
using PCREDENTIALW = CREDENTIALW*;

extern "C" {
// Adds or replaces the credential of that target name and type; LastWritten is
// set by the store. ERROR_INVALID_PARAMETER for a missing target name, a type or
// persistence out of range, or a blob above CRED_MAX_CREDENTIAL_BLOB_SIZE;
// ERROR_INVALID_FLAGS for flags other than 0; ERROR_NO_SUCH_LOGON_SESSION when
// the user's profile cannot be written.
NIVRA_WINAPI BOOL WINAPI CredWriteW(PCREDENTIALW credential, DWORD flags);
// The credentials whose target name matches the filter: a name ending in "*"
// matches every target name that begins with the text before it, any other name
// matches itself; a null filter with CRED_ENUMERATE_ALL_CREDENTIALS matches all.
// One allocation, freed by CredFree. ERROR_NOT_FOUND when nothing matches.
NIVRA_WINAPI BOOL WINAPI CredEnumerateW(LPCWSTR filter, DWORD flags, DWORD* count, PCREDENTIALW** credentials);
// ERROR_NOT_FOUND when no credential has that target name and type.
NIVRA_WINAPI BOOL WINAPI CredDeleteW(LPCWSTR targetName, DWORD type, DWORD flags);
NIVRA_WINAPI void WINAPI CredFree(PVOID buffer);
}
