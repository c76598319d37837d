#pragma once
// Records shared by the file, I/O and synchronisation calls.
#include <windows.h>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// State of one overlapped request. Internal holds the request's status while it
// runs (STATUS_PENDING) and after it ends; InternalHigh the bytes transferred.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

constexpr ULONG_PTR STATUS_PENDING = 0x00000103;
constexpr ULONG_PTR STATUS_CANCELLED = 0xC0000120;
