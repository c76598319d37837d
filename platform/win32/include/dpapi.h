#pragma once
// Data protection for the current user: a blob is sealed with AES-256-GCM under a
// key derived (HKDF-SHA-256) from the user's master key, a random salt of the blob
// and the optional entropy. The master key is 32 random bytes created once in the
// user's profile (sim/UserProfile.h), mode 0600. A blob of another user, with
// another entropy or with any byte changed does not unprotect (ERROR_INVALID_DATA).
// Output buffers are memory of LocalAlloc, freed with LocalFree.
//
// Threads: any call on any thread.
#include <windows.h>

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using CRYPT_INTEGER_BLOB = DATA_BLOB;

struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    void* hwndApp;
    LPCWSTR szPrompt;
};

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;
constexpr DWORD CRYPTPROTECT_AUDIT = 0x10;

extern "C" {
// Flags 0 or CRYPTPROTECT_UI_FORBIDDEN (user scope); others ERROR_NOT_SUPPORTED.
// The description is kept in the blob and covered by its tag.
NIVRA_WINAPI BOOL WINAPI CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy,
                                          PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                          DATA_BLOB* dataOut);
NIVRA_WINAPI BOOL WINAPI CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy,
                                            PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                            DATA_BLOB* dataOut);
}
