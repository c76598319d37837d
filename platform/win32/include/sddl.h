#pragma once
// Security descriptors from SDDL text, a subset: an owner ("O:") and a DACL ("D:")
// of allow and deny entries ("(A;;mask;;;sid)", "(D;;...)") with hexadecimal masks
// or the generic rights GA, GR, GW, GX, and the well-known SIDs BU, BA, SY, WD, AU.
// Blanks around a field are ignored. The descriptor is memory of LocalAlloc: the
// caller frees it with LocalFree (declared by winbase.h on Windows).
#include <windows.h>

using PSECURITY_DESCRIPTOR = PVOID;
using HLOCAL = PVOID;

constexpr DWORD SDDL_REVISION_1 = 1;

extern "C" {
// FALSE with ERROR_INVALID_PARAMETER for text outside the subset or another
// revision; ERROR_UNKNOWN_REVISION is not distinguished.
NIVRA_WINAPI BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                              PSECURITY_DESCRIPTOR* descriptor,
                                                                              PULONG size);
// Null on success; the memory back on failure, with ERROR_INVALID_HANDLE.
NIVRA_WINAPI HLOCAL WINAPI LocalFree(HLOCAL memory);
}
