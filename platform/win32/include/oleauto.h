#pragma once
// Automation strings and variants, the values WMI objects hand out.
//
// A BSTR points at its characters; its length in bytes sits in the 32 bits just
// before them, so it may hold NUL characters and knows its length.
//
// Threads: any call on any thread.
#include <windows.h>
#include <propidl.h>

using BSTR = WCHAR*;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};
using VARIANTARG = VARIANT;

extern "C" {
// Null for a null text or when memory is exhausted.
NIVRA_WINAPI BSTR WINAPI SysAllocString(const OLECHAR* text);
// `length` characters of `text`; with a null text they are zeros.
NIVRA_WINAPI BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
NIVRA_WINAPI void WINAPI SysFreeString(BSTR text);
// Characters; 0 for a null BSTR.
NIVRA_WINAPI UINT WINAPI SysStringLen(BSTR text);
NIVRA_WINAPI void WINAPI VariantInit(VARIANTARG* value);
// Frees what the value owns (a BSTR, a reference on an object) and leaves it VT_EMPTY.
NIVRA_WINAPI HRESULT WINAPI VariantClear(VARIANTARG* value);
}
