#include "MemoryUtils/StringConversions.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Nivra::Utils {

std::wstring Utf16ToWString(const std::u16string& utf16) {
    std::wstring result;
    result.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            result.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            result.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            result.push_back(static_cast<wchar_t>(unit));
        }
    }
    return result;
}

std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    const int count = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, result.data(), length) != length) {
        return {};
    }
    return result;
}

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty() || wide.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    const int count = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, result.data(), length, nullptr, nullptr) != length) {
        return {};
    }
    return result;
}

// Paths are handed on in the platform's own form: on Windows a slash becomes a
// backslash, here a backslash becomes a slash, so a path built from JavaScript parts
// opens on either.
void NormalizePathSeparators(std::wstring& path) {
    constexpr wchar_t preferred = std::filesystem::path::preferred_separator;
    constexpr wchar_t other = preferred == L'/' ? L'\\' : L'/';
    std::replace(path.begin(), path.end(), other, preferred);
}

}  // namespace Nivra::Utils
