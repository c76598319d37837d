#pragma once
// Shell folders: only the Windows folder, "C:\Windows", whose "INF" folder holds the
// INF files of installed driver packages (see setupapi.h).
#include <windows.h>
#include <windef.h>

constexpr int CSIDL_WINDOWS = 0x0024;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

extern "C" {
// Writes the folder (at most MAX_PATH characters with the NUL) into path; E_INVALIDARG
// for any other folder.
NIVRA_WINAPI HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
}
