#pragma once
// Property values as the property stores hand them out.
#include <windows.h>
#include <objbase.h>

using VARTYPE = std::uint16_t;
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_LPWSTR = 31,
    VT_BLOB = 65,
    VT_CLSID = 72,
};

struct BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
};

struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        short boolVal;
        LPWSTR pwszVal;
        BLOB blob;
        CLSID* puuid;
    };
};

inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }

extern "C" {
// Frees what the value owns (strings and blobs through CoTaskMemFree) and empties it.
NIVRA_WINAPI HRESULT WINAPI PropVariantClear(PROPVARIANT* value);
}
