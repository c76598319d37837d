// GUIDs: new random ones and their braced text.
#include "Internal.h"

#include <objbase.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace sim::detail {
namespace {

// Parses exactly "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters).
bool ParseBare(const std::wstring& text, GUID* guid) {
    if (text.size() != 36) {
        return false;
    }
    // All characters are checked before any conversion, so stoul below cannot throw and guid is
    // untouched on failure.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : !std::iswxdigit(static_cast<wint_t>(text[i]))) {
            return false;
        }
    }
    const auto hex = [&](std::size_t from, std::size_t count) {
        return static_cast<std::uint32_t>(std::stoul(std::wstring(text.substr(from, count)), nullptr, 16));
    };
    guid->Data1 = hex(0, 8);
    guid->Data2 = static_cast<std::uint16_t>(hex(9, 4));
    guid->Data3 = static_cast<std::uint16_t>(hex(14, 4));
    // The two bytes of the fourth group start at 19; the last six start at 24, past the dash at
    // 23.
    guid->Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    guid->Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (std::size_t i = 0; i < 6; ++i) {
        guid->Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    }
    return true;
}

}  // namespace

GUID GuidFromText(const std::string& text) {
    std::wstring wide(text.begin(), text.end());
    // Braces are optional here, unlike in CLSIDFromString. 38 characters are the 36 of the bare
    // form and the two braces.
    if (wide.size() == 38 && wide.front() == L'{' && wide.back() == L'}') {
        wide = wide.substr(1, 36);
    }
    GUID guid{};
    if (!ParseBare(wide, &guid)) {
        throw std::runtime_error("\"" + text + "\" is not a GUID");
    }
    return guid;
}

}  // namespace sim::detail

extern "C" {

HRESULT WINAPI CoCreateGuid(GUID* guid) {
    if (guid == nullptr) {
        return E_INVALIDARG;
    }
    if (auto fault = sim::ComCallFault("CoCreateGuid"); fault && FAILED(*fault)) {
        return *fault;
    }
    // One generator per thread, seeded on its first use, so concurrent callers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    guid->Data1 = static_cast<std::uint32_t>(high >> 32);
    guid->Data2 = static_cast<std::uint16_t>(high >> 16);
    // Version 4 (random), variant 1.
    guid->Data3 = static_cast<std::uint16_t>((high & 0x0FFFu) | 0x4000u);
    for (int i = 0; i < 8; ++i) {
        guid->Data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
    }
    // Must follow the loop, which fills this byte with random bits. The two top bits become 10, so
    // 0xFF turns into 0xBF.
    guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3Fu) | 0x80u);
    return S_OK;
}

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    // 36 characters, two braces and the terminator, which is counted in the result too. A smaller
    // buffer gets 0 and is not written.
    constexpr int kLength = 39;
    if (text == nullptr || capacity < kLength) {
        return 0;
    }
    std::swprintf(text, static_cast<std::size_t>(capacity),
                  L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                  guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return kLength;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    const std::wstring braced = text;
    // The length test comes first, so front and back are not called on an empty string. On failure
    // clsid keeps its old value.
    if (braced.size() != 38 || braced.front() != L'{' || braced.back() != L'}' ||
        !sim::detail::ParseBare(braced.substr(1, 36), clsid)) {
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}
}
