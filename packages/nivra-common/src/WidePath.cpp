/*
 * Turns a wide string into a path through UTF-32, one code point per wchar_t.
 */
#include "nivra-common/WidePath.h"

namespace NIVRA::COMMON {

std::filesystem::path toFilesystemPath(const std::wstring& wide) {
    std::u32string codePoints;
    codePoints.reserve(wide.size());
    for (const wchar_t wc : wide) {
        auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Not a code point, such as 0xD800: U+FFFD stands in, so the path gets valid UTF-32.
            cp = 0xFFFD;
        }
        codePoints.push_back(cp);
    }
    return std::filesystem::path(codePoints);
}

}  // namespace NIVRA::COMMON
