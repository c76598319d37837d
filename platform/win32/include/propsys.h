#pragma once
// Property stores of endpoints. Read-only here: SetValue and Commit give
// STG_E_ACCESSDENIED.
#include <propidl.h>

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;

inline bool operator==(REFPROPERTYKEY a, REFPROPERTYKEY b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;

struct IPropertyStore : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) = 0;
    // A key the store does not hold gives S_OK with an empty value.
    virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, const PROPVARIANT& value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
};
NIVRA_DECLARE_UUID(IPropertyStore, 0x4E495652, 0x0000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0x02})
