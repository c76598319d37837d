#pragma once
// The COM base functions: objbase.h holds them (CLSIDFromString among them).
#include <objbase.h>

// What a proxy's calls authenticate with (rpcdce.h).
constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

extern "C" {
// The simulated machine's objects live in the caller's process and take any
// blanket: S_OK for an object, E_INVALIDARG for none.
NIVRA_WINAPI HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService,
                                              OLECHAR* principalName, DWORD authnLevel, DWORD impLevel,
                                              void* authInfo, DWORD capabilities);
}
