#pragma once
#include <objbase.h>

extern "C" {
// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits of either case).
// Other text gives CO_E_CLASSSTRING and leaves the GUID as it was.
NIVRA_WINAPI HRESULT WINAPI CLSIDFromString(LPCWSTR text, CLSID* clsid);
}
