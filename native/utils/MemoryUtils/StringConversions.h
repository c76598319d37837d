#pragma once
// Conversions at the addons' edges. Wide strings hold code points on this platform;
// UTF-16 from the JavaScript host is decoded (surrogate pairs combined, lone
// surrogates become U+FFFD). None of them throws: a failed conversion gives an
// empty string.
#include <string>

namespace Nivra::Utils {

std::wstring Utf16ToWString(const std::u16string& utf16);
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// Turns every path separator into the platform's own (a backslash on Windows, a
// slash here) in place; nothing else is touched.
void NormalizePathSeparators(std::wstring& path);

}  // namespace Nivra::Utils
