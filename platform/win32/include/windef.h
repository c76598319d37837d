#pragma once
// Window and message types shared by the shell and user calls.
#include <windows.h>

using HWND = struct HWND__*;
using UINT_PTR = std::uintptr_t;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
