// Text helpers of the system surfaces.
#include "System.h"

#include <stringapiset.h>

#include <cwctype>

namespace sim::detail {

// A value above 0x10FFFF becomes U+FFFD, while a lone surrogate in the text passes through
// unchanged. For U+1F600 the rest after subtracting is 0xF600, which splits into 0x3D and 0x200
// and gives D83D DE00.
std::u16string ToUtf16(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        if (code > 0x10FFFF) {
            code = 0xFFFD;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

std::wstring FromUtf16(const char16_t* units, std::size_t count) {
    std::wstring text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // The test of i + 1 against count stands before the reads of the next unit, so a high
        // surrogate at the very end falls to the branch below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            text.push_back(L'\xFFFD');
        } else {
            text.push_back(static_cast<wchar_t>(unit));
        }
    }
    return text;
}

// Asks for the length first and fills a string of exactly that size second. Empty text returns
// early because the conversion call refuses a count of 0. With flags of 0, malformed bytes become
// U+FFFD instead of failing the call.
std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // The explicit input size means that no terminator is counted and that embedded null
    // characters are kept.
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

namespace {
// Folds a to z only, so accented letters still differ by case.
wchar_t Fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
}  // namespace

// A strict ordering, fit for the keys of sorted containers. When one text is a prefix of the
// other, the shorter sorts first: "Run" comes before "RUNONCE".
bool CaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = Fold(a[i]);
        const wchar_t y = Fold(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// Built on the ordering above, so two names are equal here exactly when a container ordered by
// CaseLess treats them as one key.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return !CaseLess{}(a, b) && !CaseLess{}(b, a); }

}  // namespace sim::detail
