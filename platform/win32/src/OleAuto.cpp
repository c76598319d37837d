// Automation strings and variants.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The byte length sits in front of the characters, and a NUL follows them.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

}  // namespace

extern "C" {

// Allocates prefix, characters and NUL as one block but returns the address of the characters, so
// the result must go to SysFreeString and not to free. A null text gives a string of NULs with the
// given length.
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + (std::size_t{length} + 1) * sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    const std::uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, kPrefix);
    auto* characters = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text != nullptr) {
        std::wmemcpy(characters, text, length);
    } else {
        std::wmemset(characters, L'\0', length);
    }
    characters[length] = L'\0';
    return characters;
}

// Null stays null, but an empty text gives a real string of length 0. Copying ends at the first
// NUL, while SysAllocStringLen keeps embedded ones.
BSTR WINAPI SysAllocString(const OLECHAR* text) {
    return text == nullptr ? nullptr : SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void WINAPI SysFreeString(BSTR text) {
    if (text != nullptr) {
        std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
    }
}

UINT WINAPI SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
    // The prefix holds bytes, so three characters stored as 3 * sizeof(OLECHAR) come back as 3.
    return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG* value) {
    if (value != nullptr) {
        std::memset(value, 0, sizeof(VARIANT));
    }
}

HRESULT WINAPI VariantClear(VARIANTARG* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    // Only strings and interface pointers own something to give up; other types are just zeroed.
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == VT_UNKNOWN && value->punkVal != nullptr) {
        value->punkVal->Release();
    }
    // Zeroing sets the type to VT_EMPTY, so clearing the same variant again does not free or
    // release twice.
    VariantInit(value);
    return S_OK;
}
}
