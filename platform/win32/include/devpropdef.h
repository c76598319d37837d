#pragma once
// Typed device properties: keys and the types of their values.
#include <windows.h>

using DEVPROPTYPE = ULONG;
using DEVPROPID = ULONG;
using DEVPROPGUID = GUID;

struct DEVPROPKEY {
    DEVPROPGUID fmtid;
    DEVPROPID pid;
};

inline bool operator==(const DEVPROPKEY& a, const DEVPROPKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00000000;
constexpr DEVPROPTYPE DEVPROP_TYPE_UINT32 = 0x00000007;
constexpr DEVPROPTYPE DEVPROP_TYPE_GUID = 0x0000000D;
constexpr DEVPROPTYPE DEVPROP_TYPE_BOOLEAN = 0x00000011;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x00000012;
// Strings, each ended by a NUL, the list by one more.
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING_LIST = 0x00002012;
