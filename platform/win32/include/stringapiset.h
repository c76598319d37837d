#pragma once
// Stand-in for the code-page conversions. Only UTF-8 (and ANSI, treated as UTF-8)
// is supported. Wide characters are code points here; a surrogate pair met in wide
// input is combined, and bad input becomes U+FFFD unless MB_ERR_INVALID_CHARS asks
// for failure.
#include <windows.h>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

extern "C" {
NIVRA_WINAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                                            LPWSTR wideCharStr, int wideCharCount);
NIVRA_WINAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                                            LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                                            LPBOOL usedDefaultChar);
}
