#pragma once
// COM of the simulated machine: per-thread initialisation, object creation and the
// task allocator.
//
// Threads: CoInitializeEx and CoUninitialize concern the calling thread only. The
// simulated objects are free-threaded; CoCreateInstance needs COM initialised on
// the calling thread (CO_E_NOTINITIALIZED otherwise).
#include <windows.h>
#include <unknwn.h>

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17,
};

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr HRESULT CO_E_CLASSSTRING = NIVRA_HR(0x800401F3u);

extern "C" {
// S_OK on a thread's first call, S_FALSE on a further call in the same model,
// RPC_E_CHANGED_MODE when the thread is already in the other model.
NIVRA_WINAPI HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
NIVRA_WINAPI void WINAPI CoUninitialize();
// Serves the audio device enumerator class and the audio policy-configuration
// class; other classes give REGDB_E_CLASSNOTREG.
NIVRA_WINAPI HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                                             LPVOID* object);
NIVRA_WINAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
NIVRA_WINAPI void WINAPI CoTaskMemFree(LPVOID memory);
// A marshaler that lets an object be called from any apartment.
NIVRA_WINAPI HRESULT WINAPI CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal);
// A new random GUID (version 4).
NIVRA_WINAPI HRESULT WINAPI CoCreateGuid(GUID* guid);
// The braced upper-case text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; answers the
// characters written with the NUL (39), or 0 when the buffer holds fewer.
NIVRA_WINAPI int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// Parses the braced text of StringFromGUID2 (either case); CO_E_CLASSSTRING for
// anything else.
NIVRA_WINAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR text, CLSID* clsid);
}
